// Child program for the test of OpenSSL at the end of a process: a thread that
// used OpenSSL is waited for, and the process exits while that thread is
// still inside OpenSSL's thread-end handler, which runs after its handle was
// signalled. OpenSSL is loaded as the program loads it, with libcurl through
// LoadLibrary. Exit codes: 0 when the process ended cleanly; 2 when the probe
// could not be set up; 3 when a block OpenSSL had freed was freed again;
// 5 when a state it waits for did not come.
//
// The window is made certain with OpenSSL's own hooks: its memory functions
// (CRYPTO_set_mem_functions) keep account of its blocks, and the first block
// the ending thread frees inside the handler is held there until the exit
// handlers have run; OPENSSL_atexit tells when OpenSSL's exit clean-up, if it
// runs, has passed its own thread's stop and is about to free every thread's
// handlers.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr int kSetUpFailed = 2;
constexpr int kFreedTwice = 3;
constexpr int kStateNeverCame = 5;
constexpr auto kBound = std::chrono::seconds(20);

std::mutex g_blocksLock;
std::set<void*>* g_blocks = new std::set<void*>;  // OpenSSL's live blocks; never destroyed

// The ending thread: before OpenSSL's handler, then inside it.
std::atomic<bool> g_threadEnding{false};
std::atomic<bool> g_insideHandler{false};
std::atomic<bool> g_threadEnded{false};
// The exit: inside OpenSSL's clean-up, then past every exit handler that
// could free OpenSSL's state.
std::atomic<bool> g_insideCleanUp{false};
std::atomic<bool> g_handlersDone{false};

thread_local bool t_routineReturned = false;

void Fail(int code, const char* what) {
    std::fprintf(stderr, "tls_exit_probe: %s\n", what);
    std::fflush(nullptr);
    _exit(code);
}

void WaitFor(const std::atomic<bool>& state, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!state.load()) {
        if (std::chrono::steady_clock::now() > deadline) Fail(kStateNeverCame, what);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Track(void* block) {
    if (!block) return;
    std::lock_guard lock(g_blocksLock);
    g_blocks->insert(block);
}

void Untrack(void* block) {
    if (!block) return;
    std::lock_guard lock(g_blocksLock);
    if (g_blocks->erase(block) == 0) Fail(kFreedTwice, "a block OpenSSL had freed was freed again");
}

void* Allocate(size_t size, const char*, int) {
    void* block = std::malloc(size);
    Track(block);
    return block;
}

void* Reallocate(void* block, size_t size, const char*, int) {
    Untrack(block);
    void* moved = std::realloc(block, size);
    Track(moved);
    return moved;
}

void Free(void* block, const char*, int) {
    if (block && t_routineReturned && !g_insideHandler.exchange(true)) {
        // The ending thread's first free inside OpenSSL's thread-end handler.
        WaitFor(g_handlersDone, "the exit handlers did not run");
    }
    Untrack(block);
    std::free(block);
}

// A thread-end handler made before OpenSSL starts, so it runs before
// OpenSSL's: it waits until the exit is inside OpenSSL's clean-up, or past
// the exit handlers when there is no such clean-up.
pthread_key_t g_before;
void BeforeOpenSslHandler(void*) {
    g_threadEnding = true;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!g_insideCleanUp && !g_handlersDone) {
        if (std::chrono::steady_clock::now() > deadline) Fail(kStateNeverCame, "no exit came");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Made after OpenSSL started, so it runs after OpenSSL's handler.
pthread_key_t g_after;
void AfterOpenSslHandler(void*) { g_threadEnded = true; }

// OpenSSL's stop handler: runs inside its exit clean-up, when there is one,
// once the clean-up has stopped its own thread. The clean-up goes on to free
// every thread's handlers once the ending thread is inside its own.
void InsideCleanUp() {
    g_insideCleanUp = true;
    WaitFor(g_insideHandler, "the ending thread never reached OpenSSL's handler");
}

// Registered before OpenSSL starts: runs after its exit clean-up, if any.
void AfterExitHandlers() {
    g_handlersDone = true;
    WaitFor(g_threadEnded, "the ending thread did not end");
}

using RandBytes = int (*)(unsigned char*, int);
RandBytes g_randBytes = nullptr;

DWORD WINAPI UseOpenSsl(LPVOID) {
    // Its random generator registers this thread's OpenSSL handlers, as a
    // TLS connection of a download does.
    unsigned char bytes[16];
    if (g_randBytes(bytes, sizeof bytes) != 1) return 1;
    pthread_setspecific(g_before, &g_before);
    if (pthread_key_create(&g_after, AfterOpenSslHandler) != 0) return 1;
    pthread_setspecific(g_after, &g_after);
    t_routineReturned = true;
    return 0;
}

}  // namespace

int main() {
    std::atexit(AfterExitHandlers);
    if (pthread_key_create(&g_before, BeforeOpenSslHandler) != 0) Fail(kSetUpFailed, "no key");
    // Loaded here first only so that its memory functions are in place
    // before anything of OpenSSL runs; LoadLibrary below finds it loaded.
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW);
    if (!crypto) Fail(kSetUpFailed, "no libcrypto.so.3");
    using SetMemory =
        int (*)(void* (*)(size_t, const char*, int), void* (*)(void*, size_t, const char*, int),
                void (*)(void*, const char*, int));
    auto setMemory = reinterpret_cast<SetMemory>(dlsym(crypto, "CRYPTO_set_mem_functions"));
    if (!setMemory || setMemory(Allocate, Reallocate, Free) != 1)
        Fail(kSetUpFailed, "OpenSSL's memory functions were not taken");
    HMODULE curl = LoadLibraryW(L"libcurl.dll");
    if (!curl) Fail(kSetUpFailed, "libcurl did not load");
    g_randBytes =
        reinterpret_cast<RandBytes>(reinterpret_cast<void*>(GetProcAddress(curl, "RAND_bytes")));
    using AtExit = int (*)(void (*)());
    auto openSslAtExit =
        reinterpret_cast<AtExit>(reinterpret_cast<void*>(GetProcAddress(curl, "OPENSSL_atexit")));
    if (!g_randBytes || !openSslAtExit) Fail(kSetUpFailed, "no OpenSSL functions");

    HANDLE thread = CreateThread(nullptr, 0, UseOpenSsl, nullptr, 0, nullptr);
    if (!thread) Fail(kSetUpFailed, "no thread");
    // Returns once the routine has returned: its thread-end handlers are
    // still to run.
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    if (code != 0) Fail(kSetUpFailed, "the thread could not use OpenSSL");
    if (openSslAtExit(InsideCleanUp) != 1) Fail(kSetUpFailed, "no OpenSSL stop handler");
    WaitFor(g_threadEnding, "the thread's end handlers did not start");
    return 0;
}
