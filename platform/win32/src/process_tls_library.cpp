// The TLS library's clean-up at the end of the process.
//
// OpenSSL (under libcurl and the record database's cipher) registers a
// clean-up with atexit the first time it starts. That clean-up frees the
// library's process-wide state and every thread's list of thread-end
// handlers, without their lock: it is written for a process in which only
// the exiting thread is left, as on Windows, where ExitProcess ends the other
// threads before a library's own clean-up runs. Here the other threads go on
// running while the process exits: a thread's handle is signalled before its
// thread-end handlers have run, so a downloader worker that the exit waited
// for may still be in OpenSSL's handler, and the request engine's threads end
// only with the main window's destruction, after that clean-up. A worker's
// handler then freed again what the clean-up had freed, and glibc ended the
// program as it closed ("corrupted double-linked list").
//
// OpenSSL is therefore started without its exit clean-up
// (OPENSSL_INIT_NO_ATEXIT): its state stays valid to the end and goes with
// the process, as nothing is written by it. The option only counts at the
// library's first start, so it is given as soon as the library is in the
// process: before the program runs when a library linked with the program
// brought it in, and right after LoadLibrary loaded one that did (libcurl).
#include <dlfcn.h>
#include <openssl/crypto.h>

#include <atomic>

#include "process_internal.h"

namespace win32::detail {
namespace {

constexpr char kCryptoLibrary[] = "libcrypto.so.3";

std::atomic<bool> g_exitCleanUpLeftOut{false};

}  // namespace

bool LeaveOutTlsLibraryExitCleanUp() {
    if (g_exitCleanUpLeftOut.load(std::memory_order_acquire)) return true;
    // Only a library already in the process: nothing is loaded for this.
    void* crypto = ::dlopen(kCryptoLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!crypto) return false;
    using InitCrypto = decltype(&OPENSSL_init_crypto);
    auto init = reinterpret_cast<InitCrypto>(::dlsym(crypto, "OPENSSL_init_crypto"));
    if (init && init(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1)
        g_exitCleanUpLeftOut.store(true, std::memory_order_release);
    ::dlclose(crypto);
    return g_exitCleanUpLeftOut.load(std::memory_order_acquire);
}

namespace {

// Before the program runs, while no thread but the first exists.
[[maybe_unused]] const bool g_leftOutAtStart = (LeaveOutTlsLibraryExitCleanUp(), true);

}  // namespace
}  // namespace win32::detail

// Named by the link of every program on this layer, so the start above is
// always part of it (an object of a static library is otherwise linked only
// when something refers to it).
extern "C" const bool win32_tls_library_exit_clean_up_checked = win32::detail::g_leftOutAtStart;
