// Command lines: splitting by the Windows rules, quoting arguments back, and
// this process's own command line rebuilt from its POSIX arguments.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "process_internal.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/processes.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::string SelfExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// argv of this process as the kernel holds it.
std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// The program's path for argv[0]: the path it was started by when that names
// a folder, else the executable the kernel runs.
std::string ProgramPath(const std::string& argv0) {
    if (argv0.find('/') == std::string::npos) return SelfExecutable();
    std::filesystem::path path(argv0);
    if (path.is_relative()) {
        std::error_code error;
        path = std::filesystem::current_path(error) / path;
    }
    return path.lexically_normal().string();
}

// The line the parent's CreateProcess was given, when it splits into this
// process's own arguments (else it was meant for another process).
std::wstring HandedCommandLine(const std::vector<std::string>& arguments) {
    const char* handed = std::getenv(kCommandLineVariable);
    if (!handed || !*handed) return std::wstring();
    std::wstring line = FromUtf8(handed);
    std::vector<std::wstring> split = SplitCommandLine(line);
    if (split.size() != arguments.size()) return std::wstring();
    for (size_t i = 1; i < split.size(); ++i)
        if (ToUtf8(split[i]) != arguments[i]) return std::wstring();
    return line;
}

std::wstring BuildOwnCommandLine() {
    std::vector<std::string> arguments = OwnArguments();
    if (std::wstring handed = HandedCommandLine(arguments); !handed.empty()) return handed;
    std::string program = ProgramPath(arguments.empty() ? std::string() : arguments[0]);
    std::wstring line = QuoteProgramName(ToWindowsPath(program));
    for (size_t i = 1; i < arguments.size(); ++i) {
        line += L' ';
        line += QuoteArgument(FromUtf8(arguments[i]));
    }
    return line;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    const size_t n = line.size();
    size_t i = 0;

    // The program name: backslashes are path separators here, never escapes.
    std::wstring program;
    if (i < n && line[i] == L'"') {
        ++i;
        while (i < n && line[i] != L'"') program += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(line[i])) program += line[i++];
    }
    arguments.push_back(program);

    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i >= n) break;
        std::wstring argument;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            wchar_t c = line[i];
            if (c == L'\\') {
                size_t count = 0;
                while (i < n && line[i] == L'\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == L'"') {
                    argument.append(count / 2, L'\\');
                    if (count % 2 == 1) {
                        argument += L'"';
                        ++i;
                    }
                    // An even run leaves the quote to be read as a quote.
                } else {
                    argument.append(count, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                ++i;
                if (quoted && i < n && line[i] == L'"') {
                    // A doubled quote inside quotes is a literal quote and
                    // ends the quoted part.
                    argument += L'"';
                    ++i;
                    quoted = false;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            argument += c;
            ++i;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

void SetCommandLineVariable(std::vector<std::string>& environment, const std::wstring& line) {
    // Built by appending: GCC 12 reports a false -Warray-bounds for the
    // inlined concatenation once the standard headers are precompiled.
    std::string prefix = kCommandLineVariable;
    prefix += '=';
    std::string entry = prefix;
    entry += ToUtf8(line);
    for (auto& existing : environment) {
        if (existing.compare(0, prefix.size(), prefix) == 0) {
            existing = entry;
            return;
        }
    }
    environment.push_back(entry);
}

std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring QuoteProgramName(const std::wstring& program) {
    if (!program.empty() && program.find_first_of(L" \t") == std::wstring::npos) return program;
    return L"\"" + program + L"\"";
}

}  // namespace win32::detail

LPWSTR GetCommandLineW() {
    static std::wstring* line = new std::wstring(win32::detail::BuildOwnCommandLine());
    return line->data();
}

LPSTR GetCommandLineA() {
    static std::string* line = new std::string(win32::Narrow(GetCommandLineW(), CP_ACP));
    return line->data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
    if (!argumentCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> arguments;
    if (!commandLine || !*commandLine) {
        arguments.push_back(win32::ToWindowsPath(win32::detail::SelfExecutable()));
    } else {
        arguments = win32::detail::SplitCommandLine(commandLine);
    }

    // One block: the pointer array (null-terminated), then the strings.
    size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
    size_t characters = 0;
    for (const auto& argument : arguments) characters += argument.size() + 1;
    auto* block =
        static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, pointerBytes + characters * sizeof(WCHAR)));
    if (!block) return nullptr;
    auto* pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointerBytes);
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *argumentCount = static_cast<int>(arguments.size());
    return pointers;
}
