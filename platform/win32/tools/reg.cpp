// reg: reads and writes the stand-in registry from scripts and tests, with
// the commands, options and output layout of the Windows tool:
//   reg query  KEY [/v NAME | /ve] [/reg:32 | /reg:64]
//   reg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD] [/d DATA] [/f] [/reg:32 | /reg:64]
//   reg delete KEY [/v NAME | /ve] [/f] [/reg:32 | /reg:64]
// KEY starts with a root (HKLM, HKCU, HKCR, HKU or their long names).
// Arguments and output are UTF-8; lines end with "\n". Like the Windows tool
// on 64-bit Windows, it works on the 64-bit view unless /reg:32 is given.
// The registry is the one of the stand-in root (WIN32_STANDIN_ROOT).
// Exit code 0 on success, 1 on failure.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Status of an operation the user declined at the prompt.
const LSTATUS kCancelled = -1;

// One accepted root: the abbreviation and the full name a KEY may start with, and the predefined
// handle every operation opens beneath.
struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
};

// ParseKey checks each entry against both names after upper-casing, so "hkcu\Software" and
// "HKEY_CURRENT_USER\Software" select the same entry.
const Root kRoots[] = {
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKU", L"HKEY_USERS", HKEY_USERS},
};

// Only ASCII letters change; every other character passes through unchanged, so name and option
// comparisons built on this ignore case for ASCII letters only.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    }
    return text;
}

std::string Utf8(const std::wstring& text) { return win32::ToUtf8(text); }

// Filled by main and ParseArguments, then read by exactly one of Query, Add or Delete. An empty
// value means the whole key, while an engaged empty string means the default value; type and data
// are only set for ADD.
struct Options {
    std::wstring operation;
    const Root* root = nullptr;
    std::wstring subKey;
    std::optional<std::wstring> value;  // /v NAME, or "" for /ve
    std::wstring type = L"REG_SZ";
    std::wstring data;
    bool force = false;
    REGSAM view = KEY_WOW64_64KEY;
};

int Fail(const std::string& message) {
    std::cerr << "ERROR: " << message << "\n";
    return 1;
}

int InvalidSyntax(const std::wstring& operation) {
    // The usage hint names the operation upper-cased, e.g. "query" gives "REG QUERY /?"; an empty
    // operation gives just "REG".
    std::string command = operation.empty() ? "REG" : "REG " + Utf8(Upper(operation));
    std::cerr << "ERROR: Invalid syntax.\nType \"" << command << " /?\" for usage.\n";
    return 1;
}

// Turns a failing registry status into the tool's message and exit code 1; statuses without a
// message of their own print their number.
int ReportError(LSTATUS status) {
    switch (status) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Fail("The system was unable to find the specified registry key or value.");
        case ERROR_ACCESS_DENIED:
            return Fail("Access is denied.");
        default:
            return Fail("The registry operation failed with error " + std::to_string(status) + ".");
    }
}

// The root is the text before the first backslash. For "HKLM\Software\\" the root is HKLM and the
// sub-key is "Software" once the trailing backslashes are removed. Without a backslash the whole
// text is the root name and subKey stays empty, which means the root key itself.
bool ParseKey(const std::wstring& text, Options& options) {
    size_t slash = text.find(L'\\');
    std::wstring rootName = Upper(text.substr(0, slash));
    for (const Root& root : kRoots) {
        if (rootName == root.shortName || rootName == root.longName) options.root = &root;
    }
    if (!options.root) return false;
    if (slash != std::wstring::npos) options.subKey = text.substr(slash + 1);
    while (!options.subKey.empty() && options.subKey.back() == L'\\') options.subKey.pop_back();
    return true;
}

// args[0] is the operation word and args[1] the key, so options start at index 2. Options that
// take a word advance i past it. A second /v or /ve, /t or /d outside ADD, /f with QUERY, or any
// unknown word rejects the whole line; of several /reg options the last wins.
bool ParseArguments(const std::vector<std::wstring>& args, Options& options) {
    if (args.size() < 2 || !ParseKey(args[1], options)) return false;
    for (size_t i = 2; i < args.size(); ++i) {
        std::wstring option = Upper(args[i]);
        bool hasNext = i + 1 < args.size();
        if (option == L"/V" && hasNext && !options.value) {
            options.value = args[++i];
        } else if (option == L"/VE" && !options.value) {
            options.value = L"";
        } else if (option == L"/T" && hasNext && options.operation == L"ADD") {
            options.type = Upper(args[++i]);
            // Only these two types can be written.
            if (options.type != L"REG_SZ" && options.type != L"REG_DWORD") return false;
        } else if (option == L"/D" && hasNext && options.operation == L"ADD") {
            options.data = args[++i];
        } else if (option == L"/F" && options.operation != L"QUERY") {
            options.force = true;
        } else if (option == L"/REG:32") {
            options.view = KEY_WOW64_32KEY;
        } else if (option == L"/REG:64") {
            options.view = KEY_WOW64_64KEY;
        } else {
            return false;
        }
    }
    return true;
}

std::wstring KeyDisplayName(const Options& options, const std::wstring& subKey) {
    // E.g. root HKCU with sub-key "Software\Foo" gives "HKEY_CURRENT_USER\Software\Foo". The
    // bracketed part builds a wide string first, so the + that follows has a string operand rather
    // than two pointers.
    return subKey.empty() ? options.root->longName : options.root->longName + (L"\\" + subKey);
}

// Any type not listed prints as REG_NONE.
const char* TypeName(DWORD type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_DWORD_BIG_ENDIAN:
            return "REG_DWORD_BIG_ENDIAN";
        case REG_LINK:
            return "REG_LINK";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "REG_NONE";
    }
}

// A DWORD stored as bytes 2A 00 00 00 prints "0x2a". String data loses its trailing NULs; REG_SZ
// and REG_EXPAND_SZ stop at the first inner NUL. Anything else, including string data of odd byte
// length, prints as upper-case hex pairs.
std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
    char text[32];
    if (type == REG_DWORD && data.size() >= 4) {
        DWORD value;
        std::memcpy(&value, data.data(), 4);
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }
    if (type == REG_QWORD && data.size() >= 8) {
        ULONGLONG value;
        std::memcpy(&value, data.data(), 8);
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        return text;
    }
    if ((type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) &&
        data.size() % sizeof(WCHAR) == 0) {
        std::wstring chars(data.size() / sizeof(WCHAR), L'\0');
        if (!data.empty()) std::memcpy(chars.data(), data.data(), data.size());
        while (!chars.empty() && chars.back() == L'\0') chars.pop_back();
        if (type != REG_MULTI_SZ) return Utf8(chars.substr(0, chars.find(L'\0')));
        std::string joined;
        size_t start = 0;
        // For chars "a\0b": start 0 finds end 1 and appends "a"; start 2 finds no NUL, so end is 3
        // and "\0b" is appended; start 4 ends the loop. The start > 0 test still adds the
        // separator when the first part was empty. Empty chars yields one empty part.
        while (start <= chars.size()) {
            size_t end = chars.find(L'\0', start);
            if (end == std::wstring::npos) end = chars.size();
            if (!joined.empty() || start > 0) joined += "\\0";
            joined += Utf8(chars.substr(start, end - start));
            start = end + 1;
        }
        return joined;
    }
    std::string hex;
    for (BYTE b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        hex += text;
    }
    return hex;
}

// Four-space indent and separators; the empty name prints as "(Default)".
void PrintValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    std::cout << "    " << (name.empty() ? std::string("(Default)") : Utf8(name)) << "    "
              << TypeName(type) << "    " << FormatData(type, data) << "\n";
}

// The first call only learns the size, the second fills the buffer, and resize trims to the size
// the second call reported. On failure, status keeps the failing code so the caller can pass it to
// ReportError.
bool ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data,
               LSTATUS& status) {
    DWORD size = 0;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return false;
    data.assign(size, 0);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    return status == ERROR_SUCCESS;
}

// The value name as it was created, for a name given in any case.
std::wstring StoredValueName(HKEY key, const std::wstring& name) {
    // length is reset on every pass because RegEnumValueW overwrites it with the found name's
    // length. When the enumeration ends without a case-insensitive match, the name is returned as
    // given.
    std::vector<WCHAR> stored(16384);
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(stored.size());
        if (RegEnumValueW(key, i, stored.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return name;
        }
        if (Upper(stored.data()) == Upper(name)) return stored.data();
    }
}

// Any answer whose first character is y or Y confirms; an empty line or end of input declines.
bool Confirm(const std::string& question) {
    std::cout << question << " " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// With /v or /ve, the value and its stored spelling are read and the key is closed before anything
// is printed. Without them, sub-key names are collected first, then the key heading and its values
// are printed, then each sub-key's full path.
int Query(const Options& options) {
    HKEY key = nullptr;
    LSTATUS status =
        RegOpenKeyExW(options.root->key, options.subKey.c_str(), 0, KEY_READ | options.view, &key);
    if (status != ERROR_SUCCESS) return ReportError(status);
    std::wstring shown = KeyDisplayName(options, options.subKey);
    if (options.value) {
        DWORD type = 0;
        std::vector<BYTE> data;
        bool found = ReadValue(key, *options.value, type, data, status);
        std::wstring stored = found ? StoredValueName(key, *options.value) : L"";
        RegCloseKey(key);
        if (!found) return ReportError(status);
        std::cout << "\n" << Utf8(shown) << "\n";
        PrintValue(stored, type, data);
        std::cout << "\n";
        return 0;
    }
    std::vector<std::wstring> subKeys;
    // Sub-key names longer than 255 characters end the enumeration, because length is reset to the
    // buffer size on every pass.
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subKeys.push_back(name);
    }
    std::cout << "\n";
    bool header = false;
    for (DWORD i = 0;; ++i) {
        std::vector<WCHAR> valueName(16384);
        DWORD length = static_cast<DWORD>(valueName.size());
        DWORD type = 0, size = 0;
        if (RegEnumValueW(key, i, valueName.data(), &length, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data;
        // A value whose data cannot be read is skipped and the listing goes on with the next
        // index.
        if (!ReadValue(key, valueName.data(), type, data, status)) continue;
        if (!header) std::cout << Utf8(shown) << "\n";
        header = true;
        PrintValue(valueName.data(), type, data);
    }
    // The heading appears only above the first printed value. A key with no values and no sub-keys
    // still prints its heading, followed by a blank line.
    if (header) std::cout << "\n";
    if (!header && subKeys.empty()) std::cout << Utf8(shown) << "\n\n";
    for (const std::wstring& subKey : subKeys) {
        std::cout << Utf8(KeyDisplayName(options, options.subKey.empty()
                                                      ? subKey
                                                      : options.subKey + L"\\" + subKey))
                  << "\n";
    }
    RegCloseKey(key);
    return 0;
}

// The data is encoded before the key is opened, so a bad number fails without creating anything.
// For REG_DWORD, an empty /d means "0", and base 0 accepts decimal, 0x hex and leading-0 octal:
// "0x10" gives 16, while "4294967296" and "-1" are rejected. REG_SZ data is UTF-16 including the
// terminating NUL, so "ab" is 6 bytes.
int Add(const Options& options) {
    std::vector<BYTE> data;
    DWORD type = REG_SZ;
    if (options.type == L"REG_DWORD") {
        type = REG_DWORD;
        std::string text = Utf8(options.data.empty() ? L"0" : options.data);
        char* end = nullptr;
        unsigned long long number = std::strtoull(text.c_str(), &end, 0);
        if (*end != '\0' || text[0] == '-' || number > 0xFFFFFFFFull) {
            return Fail("Invalid syntax. Specify valid numeric value.");
        }
        DWORD value = static_cast<DWORD>(number);
        data.assign(reinterpret_cast<BYTE*>(&value), reinterpret_cast<BYTE*>(&value) + 4);
    } else {
        const BYTE* begin = reinterpret_cast<const BYTE*>(options.data.c_str());
        data.assign(begin, begin + (options.data.size() + 1) * sizeof(WCHAR));
    }
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key or creates the missing path, so ADD without /v or /ve only
    // makes sure the key exists and then reports success.
    LSTATUS status = RegCreateKeyExW(options.root->key, options.subKey.c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS | options.view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return ReportError(status);
    if (options.value) {
        DWORD size = 0;
        bool exists = RegQueryValueExW(key, options.value->c_str(), nullptr, nullptr, nullptr,
                                       &size) == ERROR_SUCCESS;
        // The prompt only appears when the value exists and /f was not given; declining prints the
        // cancel message and still exits 0.
        if (exists && !options.force &&
            !Confirm("Value " +
                     (options.value->empty() ? std::string("(Default)") : Utf8(*options.value)) +
                     " exists, overwrite(Yes/No)?")) {
            RegCloseKey(key);
            std::cout << "The operation was canceled by the user.\n";
            return 0;
        }
        status = RegSetValueExW(key, options.value->c_str(), 0, type, data.data(),
                                static_cast<DWORD>(data.size()));
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return ReportError(status);
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// The root is opened in the requested view, and the sub-key is then opened relative to that
// handle. A failing open of the sub-key leaves its status for ReportError. An empty sub-key, i.e.
// the root itself, is refused as access denied. SHDeleteKeyW removes the key together with
// everything below it.
int Delete(const Options& options) {
    HKEY root = nullptr;
    LSTATUS status =
        RegOpenKeyExW(options.root->key, nullptr, 0, KEY_ALL_ACCESS | options.view, &root);
    if (status != ERROR_SUCCESS) return ReportError(status);
    std::wstring shown = KeyDisplayName(options, options.subKey);
    if (options.value) {
        HKEY key = nullptr;
        status = RegOpenKeyExW(root, options.subKey.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (status == ERROR_SUCCESS) {
            std::string name =
                options.value->empty() ? std::string("(Default)") : Utf8(*options.value);
            if (options.force || Confirm("Delete the registry value " + name + " (Yes/No)?")) {
                status = RegDeleteValueW(key, options.value->c_str());
            } else {
                status = kCancelled;
            }
            RegCloseKey(key);
        }
    } else if (options.subKey.empty()) {
        status = ERROR_ACCESS_DENIED;
    } else if (options.force ||
               Confirm("Permanently delete the registry key " + Utf8(shown) + " (Yes/No)?")) {
        status = SHDeleteKeyW(root, options.subKey.c_str());
    } else {
        status = kCancelled;
    }
    RegCloseKey(root);
    // Declining is not an error: the message is printed and the exit code is 0, as in Add.
    if (status == kCancelled) {
        std::cout << "The operation was canceled by the user.\n";
        return 0;
    }
    if (status != ERROR_SUCCESS) return ReportError(status);
    std::cout << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    // Each argument is taken as UTF-8 and widened, so names outside ASCII survive the trip into
    // the registry calls.
    for (int i = 1; i < argc; ++i) args.push_back(win32::FromUtf8(argv[i]));
    if (args.empty()) return InvalidSyntax(L"");
    Options options;
    options.operation = Upper(args[0]);
    if (options.operation != L"QUERY" && options.operation != L"ADD" &&
        options.operation != L"DELETE") {
        return InvalidSyntax(L"");
    }
    // The operation word stays in the copy because ParseArguments reads the key from index 1.
    std::vector<std::wstring> rest(args.begin(), args.end());
    // The usage hint names the operation as the user typed it, upper-cased by InvalidSyntax.
    if (!ParseArguments(rest, options)) return InvalidSyntax(args[0]);
    if (options.operation == L"QUERY") return Query(options);
    if (options.operation == L"ADD") return Add(options);
    return Delete(options);
}
