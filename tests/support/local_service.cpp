/*
 * Starts the service as a child process, reads the single JSON line it prints on standard output,
 * then talks to it over HTTP on its control port. Start keeps that line in info_. Control opens
 * one connection per request to the port taken from info_["control"] and parses the reply body as
 * JSON; the Script, Requests and token helpers are built on Control. LocalServiceTest keeps one
 * service per process, resets it before each case and starts it again when it is not running.
 */
#include "local_service.h"

#include "held_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace testsupport {

namespace {

// Guards against a hang only; the service normally answers at once. Its
// start (the interpreter, the cryptography imports, its certificates) took
// more than a minute with a load average near 40 on 8 cores, so the start
// guard is generous: it only catches a service that never comes up.
constexpr int kStartGuardMs = 300000;
// Bounds each wait for data from the control port, and in Stop, the wait for the child to end
// after SIGTERM.
constexpr int kIoGuardMs = 30000;

bool ParseJson(const std::string& text, Json::Value* value) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
}

// Port of "http://127.0.0.1:P".
int PortOf(const std::string& base) {
    size_t colon = base.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(base.c_str() + colon + 1);
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// One HTTP/1.0 exchange with the control port; the reply body, or false.
bool Exchange(int port, const std::string& method, const std::string& target,
              const std::string& body, std::string* reply) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // Connection: close lets the reply be read until the peer closes, with no need to parse a
    // length.
    std::string request =
        method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        sent += size_t(n);
    }
    std::string received;
    char buffer[65536];
    // Reading ends on end-of-file, on an error, or after kIoGuardMs with no data arriving.
    while (WaitReadable(fd, kIoGuardMs)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, size_t(n));
    }
    ::close(fd);
    size_t end = received.find("\r\n\r\n");
    if (received.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return false;
    *reply = received.substr(end + 4);
    return true;
}

std::string QueryEscape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Listed bytes stay as they are; every other byte becomes %XX in upper-case hex, so "a b"
        // becomes "a%20b" (0x20: high nibble 2, low nibble 0).
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
            out.push_back(char(c));
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

}  // namespace

std::string QueryValue(const std::string& query, const std::string& key) {
    std::istringstream in(query);
    std::string pair;
    // The first pair whose name equals `key` decides; a pair without '=' gives an empty value.
    while (std::getline(in, pair, '&')) {
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) != key) continue;
        std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1), out;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A '%' is decoded only with two characters after it: "b%20c" gives "b c", while a '%'
            // in either of the last two places is kept as it is.
            if (raw[i] == '%' && i + 2 < raw.size()) {
                out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += raw[i] == '+' ? ' ' : raw[i];
            }
        }
        return out;
    }
    return std::string();
}

bool LocalService::Start(const std::vector<std::string>& args) {
    Stop();
    error_.clear();
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the stdout copy that dup2 makes in the
    // child is not close-on-exec, so only that copy survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // The interpreter found when the build was configured (a path), or
    // "python3" looked up on the PATH.
    std::vector<std::string> argv{FOLIOKA_TEST_PYTHON, "-m", "localservice"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, FOLIOKA_SOURCE_DIR);
    // posix_spawnp searches PATH when argv[0] has no slash, and the chdir action runs the service
    // from the source tree.
    int spawned =
        ::posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        pid_ = -1;
        error_ = argv[0] + " could not be started";
        return false;
    }

    const auto start = std::chrono::steady_clock::now();
    std::string line;
    char c = 0;
    // Reading one byte at a time takes nothing from the pipe past the first newline. The line
    // keeps its newline, which the JSON parser skips as whitespace.
    while (line.find('\n') == std::string::npos && WaitReadable(pipeFds[0], kStartGuardMs) &&
           ::read(pipeFds[0], &c, 1) == 1) {
        line.push_back(c);
    }
    ::close(pipeFds[0]);
    if (!ParseJson(line, &info_) || !info_.isObject() || !info_["control"].isString()) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        error_ = "no start line from the local service after " + std::to_string(waited.count()) +
                 " ms (" + (Running() ? "still running" : "ended") + "): " + line;
        Stop();
        return false;
    }
    return true;
}

bool LocalService::Running() {
    if (pid_ <= 0) return false;
    // WNOHANG returns 0 while the child runs. Any other result (the child was reaped, or an error)
    // clears pid_, so Stop then signals nothing.
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

void LocalService::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    WaitOrKill(pid_, std::chrono::milliseconds(kIoGuardMs));
    pid_ = -1;
}

std::string LocalService::Base(const std::string& role, const std::string& scheme) const {
    return info_[role][scheme].asString();
}

Json::Value LocalService::Control(const std::string& method, const std::string& path,
                                  const Json::Value& body) {
    std::string reply;
    Json::Value value;
    std::string text = body.isNull() ? std::string() : CompactJson(body);
    if (!Exchange(PortOf(info_["control"].asString()), method, path, text, &reply) ||
        !ParseJson(reply, &value)) {
        return Json::Value();
    }
    return value;
}

bool LocalService::Script(const Json::Value& script) {
    // A failed request gives a null value, whose fields read as false or empty, so these helpers
    // report failure without a separate check.
    return Control("POST", "/script", script)["ok"].asBool();
}

Json::Value LocalService::Requests(const std::string& path) {
    std::string target = "/requests";
    if (!path.empty()) target += "?path=" + QueryEscape(path);
    return Control("GET", target)["requests"];
}

std::string LocalService::IssueAccessToken() {
    return Control("POST", "/login")["access_token"].asString();
}

std::string LocalService::IssuePartnerToken(const std::string& account) {
    Json::Value body;
    body["account"] = account;
    return Control("POST", "/partner-token", body)["token"].asString();
}

LocalService& LocalServiceTest::Service() {
    // One instance per process, shared by every case of every suite derived from this fixture.
    static LocalService shared;
    return shared;
}

void LocalServiceTest::SetUp() {
    StandinTest::SetUp();
    LocalService& service = Service();
    // A non-null reset reply shows that the running service answered, so it is reused; otherwise
    // Start replaces it.
    if (service.Running() && !service.Control("POST", "/reset").isNull()) return;
    ASSERT_TRUE(service.Start()) << service.Error();
}

void LocalServiceTest::TearDownTestSuite() { Service().Stop(); }

}  // namespace testsupport
