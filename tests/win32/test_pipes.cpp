// Named pipes: connects (blocking and overlapped), byte-stream transfers,
// the errors of both ends, busy pipes and waits, across threads and processes.
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "standin_fixture.h"

extern char** environ;

namespace {

constexpr DWORD kGuardMs = 30000;  // only against hangs

// PipeTest records each valid handle it hands out through Keep, so TearDown closes whatever a test
// leaves open, even when a failed ASSERT has ended the test early.
class PipeTest : public testsupport::StandinTest {
protected:
    void TearDown() override {
        // Closes the handles still recorded first, then runs the base teardown.
        for (HANDLE handle : handles_) CloseHandle(handle);
        StandinTest::TearDown();
    }
    // Only handles that are neither null nor INVALID_HANDLE_VALUE are recorded, so failed
    // CreateNamedPipeW, CreateFileW or CreateEventW calls add nothing. The handle is returned
    // unchanged, so callers test it exactly as they would the raw call's result.
    HANDLE Keep(HANDLE handle) {
        if (handle && handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
        return handle;
    }
    // Drops the first matching record before closing, so TearDown does not close the same handle a
    // second time. A handle that was never recorded is still closed, and the expectation fails if
    // CloseHandle fails.
    void Close(HANDLE handle) {
        for (auto it = handles_.begin(); it != handles_.end(); ++it) {
            if (*it == handle) {
                handles_.erase(it);
                break;
            }
        }
        EXPECT_TRUE(CloseHandle(handle));
    }
    // Makes a byte-type, blocking-wait instance with 1024-byte buffers each way. It defaults to
    // duplex access, one instance and a default time-out of 0.
    HANDLE Server(const std::wstring& name, DWORD openMode = PIPE_ACCESS_DUPLEX,
                  DWORD maxInstances = 1, DWORD defaultTimeOut = 0) {
        return Keep(CreateNamedPipeW(name.c_str(), openMode,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances,
                                     1024, 1024, defaultTimeOut, nullptr));
    }
    // Opens an existing pipe with share mode 0. On failure the result is INVALID_HANDLE_VALUE and
    // CreateFileW's error is left for the test to read straight after.
    HANDLE Client(const std::wstring& name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        return Keep(CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    // The event is manual-reset and starts unsignalled, so once a completion sets it, it stays set
    // until ResetEvent.
    HANDLE Event() { return Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

private:
    std::vector<HANDLE> handles_;
};

// Letters step through the alphabet by 7 mod 26: index 0 gives 'a', 1 gives 'h', 2 gives 'o', and
// 4 gives 'c' (28 % 26 = 2). Because 7 and 26 share no factor, the cycle is 26 long, so a dropped
// or shifted byte shows up as a mismatch.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char('a' + (i * 7) % 26);
    return data;
}

// Reads exactly `size` bytes, however many reads they take.
std::string ReadAll(HANDLE pipe, size_t size) {
    std::string data(size, '\0');
    size_t total = 0;
    while (total < size) {
        DWORD got = 0;
        // A failed read ends the loop, and the result is cut to the bytes actually received. A
        // string shorter than `size` therefore means the pipe failed partway.
        if (!ReadFile(pipe, &data[total], DWORD(size - total), &got, nullptr)) break;
        total += got;
    }
    data.resize(total);
    return data;
}

// True only when WriteFile returns TRUE and reports every byte written. With an OVERLAPPED, a
// write that goes pending returns FALSE here, so callers that pass one rely on it completing at
// once.
bool Write(HANDLE pipe, const std::string& data, LPOVERLAPPED overlapped = nullptr) {
    DWORD written = 0;
    return WriteFile(pipe, data.data(), DWORD(data.size()), &written, overlapped) &&
           written == data.size();
}

// Turns a one-byte blocking read into a single code: ERROR_SUCCESS or the last error. A successful
// call consumes one byte.
DWORD ReadError(HANDLE pipe) {
    char byte;
    DWORD got = 0;
    return ReadFile(pipe, &byte, 1, &got, nullptr) ? ERROR_SUCCESS : GetLastError();
}

// A successful call puts one 'x' into the pipe.
DWORD WriteError(HANDLE pipe) {
    DWORD written = 0;
    return WriteFile(pipe, "x", 1, &written, nullptr) ? ERROR_SUCCESS : GetLastError();
}

// Overlapped and blocking connects both end connected once a client opens;
// a 3000-byte write arrives whole through a loop of reads, a zero-byte
// write delivers nothing.
TEST_F(PipeTest, ConnectsAndCarriesBytesBothWays) {
    // Each pass uses its own pipe name, and the body closes its server at the end of the pass.
    for (bool overlappedConnect : {true, false}) {
        SCOPED_TRACE(overlappedConnect ? "overlapped connect" : "blocking connect");
        const std::wstring name =
            overlappedConnect ? L"\\\\.\\pipe\\cef_pipe_1_0_KD" : L"\\\\.\\pipe\\cef_pipe_1_1_KD";
        // Both passes open the server with FILE_FLAG_OVERLAPPED. Only the connect differs: one
        // passes an OVERLAPPED, the other nullptr.
        HANDLE server = Server(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        HANDLE event = Event();
        OVERLAPPED connect{};
        connect.hEvent = event;
        std::thread blockingConnect;
        std::atomic<BOOL> connected{FALSE};
        if (overlappedConnect) {
            // With no client yet, the connect goes pending. A non-waiting GetOverlappedResult then
            // reports ERROR_IO_INCOMPLETE, which shows it has not finished before the client
            // thread starts.
            EXPECT_FALSE(ConnectNamedPipe(server, &connect));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
            DWORD ignored = 0;
            EXPECT_FALSE(GetOverlappedResult(server, &connect, &ignored, FALSE));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
        } else {
            // The client may come first: then the connect reports it at once.
            blockingConnect = std::thread([&] {
                connected =
                    ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            });
        }

        const std::string message = Pattern(3000);
        std::string echoed;
        // The client waits for a free instance, then reads the 3000 bytes. It sends a zero-byte
        // write, then "!", then closes its end. A failed ASSERT inside the lambda only returns
        // from the thread.
        std::thread client([&] {
            ASSERT_TRUE(WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER));
            HANDLE end = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(end, INVALID_HANDLE_VALUE);
            echoed = ReadAll(end, message.size());
            EXPECT_TRUE(Write(end, ""));
            EXPECT_TRUE(Write(end, "!"));
            CloseHandle(end);
        });

        if (overlappedConnect) {
            // The event is set when the client's open completes the connect. `transferred` starts
            // at 99 to show that GetOverlappedResult overwrites it with 0, since a connect moves
            // no data.
            ASSERT_EQ(WaitForSingleObject(event, kGuardMs), WAIT_OBJECT_0);
            DWORD transferred = 99;
            EXPECT_TRUE(GetOverlappedResult(server, &connect, &transferred, TRUE));
            EXPECT_EQ(transferred, 0u);
            EXPECT_TRUE(HasOverlappedIoCompleted(&connect));
        } else {
            blockingConnect.join();
            EXPECT_TRUE(connected);
        }
        // A write on the overlapped handle completes at once and sets the event.
        OVERLAPPED write{};
        write.hEvent = event;
        // The manual-reset event is still set from the connect. Without this reset, the
        // zero-time-out wait below would pass whether or not the write signalled it.
        ResetEvent(event);
        EXPECT_TRUE(Write(server, message, &write));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        DWORD transferred = 0;
        EXPECT_TRUE(GetOverlappedResult(server, &write, &transferred, FALSE));
        EXPECT_EQ(transferred, 3000u);

        char byte = 0;
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(server, &byte, 1, &got, nullptr));
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(byte, '!');  // the zero-byte write before it delivered nothing
        // Joining first makes `echoed` final before it is compared.
        client.join();
        EXPECT_EQ(echoed, message);
        // The client has closed and its "!" has been read, so the empty pipe reports
        // ERROR_BROKEN_PIPE.
        EXPECT_EQ(ReadError(server), DWORD(ERROR_BROKEN_PIPE));
        Close(server);
    }
}

// A client that opens before ConnectNamedPipe is connected already; when it
// leaves, the server's reads and writes fail; after DisconnectNamedPipe the
// instance serves the next client.
TEST_F(PipeTest, ClientLeavesThenServerDisconnectsAndReconnects) {
    const std::wstring name = L"\\\\.\\pipe\\reconnect";
    HANDLE server = Server(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
    // The client opens before any connect, so the connect below fails with ERROR_PIPE_CONNECTED
    // instead of going pending.
    HANDLE first = Client(name);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    OVERLAPPED connect{};
    connect.hEvent = Event();
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));

    ASSERT_TRUE(Write(first, "hello"));
    DWORD available = 0;
    char peeked[8] = {};
    DWORD peekedCount = 0;
    // The peek copies 2 bytes but reports all 5 as available, and removes nothing, so ReadAll
    // still gets "hello". Because `peeked` is zero-filled, std::string(peeked) stops after "he".
    EXPECT_TRUE(PeekNamedPipe(server, peeked, 2, &peekedCount, &available, nullptr));
    EXPECT_EQ(peekedCount, 2u);
    EXPECT_EQ(std::string(peeked), "he");
    EXPECT_EQ(available, 5u);
    EXPECT_EQ(ReadAll(server, 5), "hello");

    // Once the only client has closed, reads give ERROR_BROKEN_PIPE, while writes and a new
    // connect give ERROR_NO_DATA.
    Close(first);
    EXPECT_EQ(ReadError(server), DWORD(ERROR_BROKEN_PIPE));
    EXPECT_EQ(WriteError(server), DWORD(ERROR_NO_DATA));
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_DATA));
    // Until the server disconnects, the instance is not free.
    EXPECT_EQ(Client(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));

    // After the disconnect, reads and writes report ERROR_PIPE_NOT_CONNECTED. A new client is
    // still refused as busy until ConnectNamedPipe is called again.
    EXPECT_TRUE(DisconnectNamedPipe(server));
    EXPECT_EQ(ReadError(server), DWORD(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_EQ(WriteError(server), DWORD(ERROR_PIPE_NOT_CONNECTED));
    EXPECT_EQ(Client(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));

    // A fresh connect goes pending, the second client's open completes it, and the waiting
    // GetOverlappedResult then returns.
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    HANDLE second = Client(name);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(server, &connect, &transferred, TRUE));
    ASSERT_TRUE(Write(server, "again"));
    EXPECT_EQ(ReadAll(second, 5), "again");

    // The server's disconnect and close both end the client's reads.
    EXPECT_TRUE(DisconnectNamedPipe(server));
    DWORD error = ReadError(second);
    EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) << error;
    // The connect after this disconnect fails with no client present. The third client's open then
    // succeeds, and closing the server leaves that client with a broken read and an ERROR_NO_DATA
    // write.
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    HANDLE third = Client(name);
    ASSERT_NE(third, INVALID_HANDLE_VALUE);
    Close(server);
    EXPECT_EQ(ReadError(third), DWORD(ERROR_BROKEN_PIPE));
    EXPECT_EQ(WriteError(third), DWORD(ERROR_NO_DATA));
}

// A look into the pipe: what it holds, even after the other end has gone;
// an empty pipe whose other end has gone is broken.
TEST_F(PipeTest, PeekSeesWhatIsHeldAndABrokenPipe) {
    // `ok` and `available` are what PeekNamedPipe on the server end is expected to return for each
    // case.
    struct Case {
        const char* what;
        std::string written;
        bool peerGone;
        BOOL ok;
        DWORD available;
    } cases[] = {
        {"empty", "", false, TRUE, 0},
        {"holding bytes", "abc", false, TRUE, 3},
        {"holding bytes, peer gone", "abcd", true, TRUE, 4},
        {"empty, peer gone", "", true, FALSE, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring name = L"\\\\.\\pipe\\peek" + std::to_wstring(n++);
        HANDLE server = Server(name);
        HANDLE client = Client(name);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << c.what;
        if (!c.written.empty()) {
            ASSERT_TRUE(Write(client, c.written)) << c.what;
        }
        // When the peer is meant to be gone, the client closes before the peek; otherwise it
        // closes after.
        if (c.peerGone) Close(client);
        // Presetting 99 and clearing the last error shows that the call itself writes both values,
        // including the 0 expected from the failing case.
        DWORD available = 99;
        SetLastError(0);
        EXPECT_EQ(PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr), c.ok) << c.what;
        EXPECT_EQ(available, c.available) << c.what;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE)) << c.what;
        }
        if (!c.peerGone) Close(client);
        Close(server);
    }
}

// Each refused call's error is saved at once, because later calls overwrite GetLastError. The
// `errors` array must stay in the same order as `cases`.
TEST_F(PipeTest, RefusesWhatWindowsRefuses) {
    const std::wstring name = L"\\\\.\\pipe\\single";
    // One instance with a default time-out of 20 ms, which the wait with NMPWAIT_USE_DEFAULT_WAIT
    // below relies on.
    HANDLE server = Server(name, PIPE_ACCESS_DUPLEX, 1, 20);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD error;
    };
    HANDLE missing = Client(L"\\\\.\\pipe\\missing");
    DWORD missingError = GetLastError();
    EXPECT_FALSE(WaitNamedPipeW(L"\\\\.\\pipe\\missing", NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A second instance of "single" goes past the limit of one set just above.
    HANDLE second = Server(name);
    DWORD secondError = GetLastError();
    // Made through Keep directly, because Server always asks for byte mode.
    HANDLE message =
        Keep(CreateNamedPipeW(L"\\\\.\\pipe\\message", PIPE_ACCESS_DUPLEX,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr));
    DWORD messageError = GetLastError();
    HANDLE badName = Server(L"\\\\.\\notapipe\\x");
    DWORD badNameError = GetLastError();
    HANDLE noInstances = Server(L"\\\\.\\pipe\\none", PIPE_ACCESS_DUPLEX, 0);
    DWORD noInstancesError = GetLastError();
    HANDLE inbound = Server(L"\\\\.\\pipe\\inbound", PIPE_ACCESS_INBOUND);
    // A read-access client on an inbound pipe is refused, since the server end of that pipe only
    // reads.
    HANDLE readsInbound = Client(L"\\\\.\\pipe\\inbound", GENERIC_READ);
    DWORD readsInboundError = GetLastError();

    // This client takes the only instance, so the next open, and the waits below, find the pipe
    // busy.
    HANDLE first = Client(name);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE busy = Client(name);
    DWORD busyError = GetLastError();
    const Case cases[] = {
        {"open of a missing pipe", missing, ERROR_FILE_NOT_FOUND},
        {"instance beyond the limit", second, ERROR_PIPE_BUSY},
        {"message mode", message, ERROR_INVALID_PARAMETER},
        {"name outside \\\\.\\pipe\\", badName, ERROR_INVALID_NAME},
        {"zero instances", noInstances, ERROR_INVALID_PARAMETER},
        {"reading from an inbound pipe", readsInbound, ERROR_ACCESS_DENIED},
        {"open of a busy pipe", busy, ERROR_PIPE_BUSY},
    };
    const DWORD errors[] = {missingError,     secondError,       messageError, badNameError,
                            noInstancesError, readsInboundError, busyError};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(errors[i], cases[i].error);
    }

    // The server's default time-out (20 ms) bounds a default wait on a busy pipe.
    EXPECT_FALSE(WaitNamedPipeW(name.c_str(), NMPWAIT_USE_DEFAULT_WAIT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SEM_TIMEOUT));
    // An explicit 10 ms wait also times out, because the first client still holds the instance.
    EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 10));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SEM_TIMEOUT));

    // The server end of an inbound pipe cannot write; a write-only client can.
    HANDLE writer = Client(L"\\\\.\\pipe\\inbound", GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // On the inbound pipe, writing from the server end and reading from the write-only client are
    // both refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(WriteError(inbound), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadError(writer), DWORD(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(Write(writer, "in"));
    EXPECT_EQ(ReadAll(inbound, 2), "in");
}

// A client waiting on a busy pipe gets through once the server frees it.
TEST_F(PipeTest, WaitNamedPipeWaitsUntilTheInstanceIsFree) {
    const std::wstring name = L"\\\\.\\pipe\\waited";
    HANDLE server = Server(name);
    HANDLE first = Client(name);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    std::atomic<bool> waiting{false};
    HANDLE second = INVALID_HANDLE_VALUE;
    std::thread client([&] {
        // The flag is set before WaitNamedPipeW, so the loop below only ensures the thread has
        // started.
        waiting = true;
        if (WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER)) second = Client(name);
    });
    while (!waiting) std::this_thread::yield();
    // The instance is freed by closing the first client and disconnecting. The blocking connect
    // runs on its own thread because it returns only once the waiting client opens.
    Close(first);
    EXPECT_TRUE(DisconnectNamedPipe(server));
    std::thread serve([&] { EXPECT_TRUE(ConnectNamedPipe(server, nullptr)); });
    client.join();
    serve.join();
    // `second` stays INVALID_HANDLE_VALUE if the wait failed.
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(second, "ok"));
    EXPECT_EQ(ReadAll(server, 2), "ok");
}

// Names ignore ASCII case and may be Chinese; their sockets live in an
// owner-only folder and go away with the last instance.
TEST_F(PipeTest, NamesAndTheirFolder) {
    HANDLE server = Server(L"\\\\.\\pipe\\Bridge_回复管道_KD");
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Differs from the server's name only in ASCII case, in both the prefix and the suffix. The
    // next open drops the suffix and is not found.
    HANDLE client = Client(L"\\\\.\\PIPE\\bridge_回复管道_kd");
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Client(L"\\\\.\\pipe\\bridge_回复管道"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    struct stat folder;
    // The folder must have exactly mode 0700. Each entry in it must be a socket with no group or
    // other permission bits.
    ASSERT_EQ(stat((Root() + "/pipes").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::string listing;
    for (const auto& entry : std::filesystem::directory_iterator(Root() + "/pipes")) {
        struct stat socket;
        ASSERT_EQ(stat(entry.path().c_str(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 077, 0u);
        listing += entry.path().filename().string();
    }
    EXPECT_FALSE(listing.empty());
    // This checks only the character set, hex digits plus the letters of ".sock", not the order of
    // the name.
    EXPECT_EQ(listing.find_first_not_of("0123456789abcdef.sock"), std::string::npos) << listing;

    // Closing the only instance must empty the folder, and the name must then no longer resolve.
    Close(server);
    EXPECT_TRUE(std::filesystem::is_empty(Root() + "/pipes"));
    EXPECT_EQ(Client(L"\\\\.\\pipe\\Bridge_回复管道_KD"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// A stand-in root deeper than a socket address can name still serves pipes.
TEST_F(PipeTest, WorksUnderALongRoot) {
    // Adds 120 'd' characters below Root() to make the root path deep.
    std::string deep = Root() + "/" + std::string(120, 'd');
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    // Switches to the deep folder before any pipe is created, so the server's entry is made there.
    win32::UseStandinRoot(deep);
    HANDLE server = Server(L"\\\\.\\pipe\\deep");
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE client = Client(L"\\\\.\\pipe\\deep");
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(Write(client, "deep"));
    EXPECT_EQ(ReadAll(server, 4), "deep");
}

// The client end in another process: overlapped connect, a long write read
// back whole, and the client's read failing once the server closes.
TEST_F(PipeTest, ClientInAnotherProcess) {
    const std::wstring name = L"\\\\.\\pipe\\跨进程_pipe";
    HANDLE server = Server(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    OVERLAPPED connect{};
    connect.hEvent = Event();
    // The connect is left pending before the spawn, so the child's open is what completes it.
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));

    // The child's stdout is dup2'd onto the write end of a POSIX pipe, and the child's copy of the
    // read end is closed.
    int fromChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string path = testsupport::HelperPath("pipe_client");
    std::string utf8Name = win32::ToUtf8(name);
    std::string count = "3000";
    // The arguments are the helper path, the pipe name in UTF-8 and the byte count.
    char* argv[] = {path.data(), utf8Name.data(), count.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so that reads return end-of-file once the child's copy is
    // closed too.
    close(fromChild[1]);

    ASSERT_EQ(WaitForSingleObject(connect.hEvent, kGuardMs), WAIT_OBJECT_0);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(server, &connect, &transferred, TRUE));
    const std::string message = Pattern(3000);
    // The test expects the child to send the 3000 bytes back in order.
    EXPECT_TRUE(Write(server, message));
    EXPECT_EQ(ReadAll(server, message.size()), message);
    // The server closes before the child's report is read, so the child's next read on the pipe
    // fails, as the header describes.
    Close(server);

    std::string line;
    char c;
    struct pollfd ready = {fromChild[0], POLLIN, 0};
    // Collects one line, stopping at a newline, end-of-file, a read error, or a poll that times
    // out after kGuardMs.
    while (poll(&ready, 1, int(kGuardMs)) > 0 && read(fromChild[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The exact text must match, and the child must exit normally with status 0.
    EXPECT_EQ(line, "echoed 3000 then 109");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
