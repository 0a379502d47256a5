// cmd: the stand-in for the Windows command interpreter "cmd.exe", for the
// one kind of command programs hand it here: a pause made of pings followed
// by a deletion of named files,
//   cmd /c ping 127.0.0.1 -n N && del /q "file" ["file" ...]
// "ping HOST -n N" waits N - 1 seconds, as N echoes one second apart would
// (nothing is sent); "del [/q] FILE..." deletes exactly the named files: no
// wildcards, no folders, nothing else. Commands joined by "&&" run in order
// while they succeed. Anything else is refused with exit code 1.
//
// When WIN32_CMD_RECORD names a file, the command line is appended to it as
// one UTF-8 line before anything runs, so tests can see what was asked.
// WIN32_CMD_PING_INTERVAL_MS (1 to 1000) shortens the time between two
// echoes, so that a test of a program that pauses this way need not wait
// the whole pause.
// Exit code 0 when every command succeeded, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    }
    return text;
}

void Record(const std::wstring& commandLine) {
    const char* path = std::getenv("WIN32_CMD_RECORD");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", win32::ToUtf8(commandLine).c_str());
        std::fclose(file);
    }
}

DWORD EchoIntervalMs() {
    const char* text = std::getenv("WIN32_CMD_PING_INTERVAL_MS");
    const long interval = text && *text ? std::strtol(text, nullptr, 10) : 0;
    return interval >= 1 && interval <= 1000 ? static_cast<DWORD>(interval) : 1000;
}

bool Ping(const std::vector<std::wstring>& words) {
    // ping HOST -n N
    if (words.size() != 4 || Lower(words[2]) != L"-n") return false;
    const long count = std::wcstol(words[3].c_str(), nullptr, 10);
    if (count < 1 || count > 3600) return false;
    ::Sleep(static_cast<DWORD>(count - 1) * EchoIntervalMs());
    return true;
}

bool Delete(const std::vector<std::wstring>& words) {
    bool ok = true;
    size_t files = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        if (Lower(words[i]) == L"/q") continue;
        if (words[i].empty() || words[i][0] == L'/' ||
            words[i].find_first_of(L"*?") != std::wstring::npos) {
            return false;
        }
        ++files;
        const DWORD attributes = ::GetFileAttributesW(words[i].c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !::DeleteFileW(words[i].c_str())) {
            ok = false;
        }
    }
    return ok && files > 0;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
    if (argv) ::LocalFree(argv);
    Record(::GetCommandLineW());

    if (arguments.empty() || Lower(arguments[0]) != L"/c") {
        std::fprintf(stderr, "cmd: only \"/c\" commands are supported\n");
        return 1;
    }
    std::vector<std::vector<std::wstring>> commands(1);
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == L"&&") {
            commands.emplace_back();
        } else {
            commands.back().push_back(arguments[i]);
        }
    }
    for (const auto& words : commands) {
        if (words.empty()) return 1;
        const std::wstring name = Lower(words[0]);
        const bool ok = name == L"ping" ? Ping(words) : name == L"del" ? Delete(words) : false;
        if (!ok) {
            std::fprintf(stderr, "cmd: \"%s\" failed or is not supported\n",
                         win32::ToUtf8(words[0]).c_str());
            return 1;
        }
    }
    return 0;
}
