// Shell actions on files and addresses, and the script text of page calls.
#include "shell_actions.h"

#include <json/json.h>

#include <cstdarg>
#include <cwctype>
#include <memory>

#include "debug_log.h"

namespace {

// Only the text is lowered before comparing, so the prefix must be written in lower case; a text
// shorter than the prefix fails as soon as the index passes its end.
bool StartsWithIgnoringCase(const std::wstring& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() ||
            std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(prefix[i])) {
            return false;
        }
    }
    return true;
}

// The "url" member of a JSON object text; empty when there is none.
std::wstring UrlMember(const std::wstring& argument) {
    std::string utf8 = win32::ToUtf8(argument);
    Json::CharReaderBuilder builder;
    // Strict mode turns off comments, single quotes and numeric keys, and fails on text after the
    // value and on duplicate keys, so a page cannot slip a second "url" past the check.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // Any std::exception from parsing or reading the value counts as no url, so none escapes to
    // the page call.
    try {
        if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) {
            return std::wstring();
        }
        if (!root.isObject()) return std::wstring();
        const Json::Value& url = root["url"];
        if (!url.isString()) return std::wstring();
        return win32::FromUtf8(url.asString());
    } catch (const std::exception&) {
        return std::wstring();
    }
}

}  // namespace

void OpenWithDialog(const std::wstring& path) {
    WCHAR parameters[520] = {};
    swprintf_s(parameters, L"shell32.dll,OpenAs_RunDLL %s", path.c_str());
    ShellExecuteW(nullptr, L"open", L"rundll32.exe", parameters, nullptr, SW_SHOWNORMAL);
}

bool ShowInExplorer(const std::wstring& path) {
    if (!PathFileExistsW(path.c_str())) return false;
    std::wstring parameters = L"/select,\"" + path + L"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
    return true;
}

bool IsWebAddress(const std::wstring& address) {
    size_t rest = 0;
    if (StartsWithIgnoringCase(address, L"http://")) {
        rest = 7;
    } else if (StartsWithIgnoringCase(address, L"https://")) {
        rest = 8;
    } else {
        return false;
    }
    // A host must follow the scheme.
    if (rest >= address.size() || address[rest] == L'/' || address[rest] == L'\\' ||
        address[rest] == L'?' || address[rest] == L'#') {
        return false;
    }
    // The whole address is scanned, scheme included, so a blank or control character anywhere
    // refuses it.
    for (wchar_t c : address) {
        if (c <= L' ' || c == 0x7f) return false;  // blanks and control characters
    }
    return true;
}

void OpenUrlFromJson(const wchar_t* argument) {
    if (!argument) return;
    std::wstring text = argument;
    // The shortest object text, "{}", has two characters and cannot hold a "url" member, so texts
    // of two or fewer characters skip parsing.
    if (text.size() <= 2) return;
    std::wstring url = UrlMember(text);
    if (!IsWebAddress(url)) {
        // The refused value is not logged: it came from a page.
        DebugLogW(L"openUrl: 不是 http/https 地址，未打开\r\n");
        return;
    }
    // Only an address that passed IsWebAddress reaches the shell, which opens it with the program
    // registered for its scheme.
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring BuildPageCallV(const std::wstring& functionName, const wchar_t* format, va_list args) {
    if (!format) return std::wstring();
    va_list measure;
    va_copy(measure, args);
    // The copy is used only to measure: a format the runtime refuses gives a negative count and an
    // empty result, while the untouched args go on to the real formatting.
    int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0) return std::wstring();
    return functionName + L"(" + win32::FormatV(format, args) + L")";
}

std::wstring BuildPageCall(const std::wstring& functionName, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring call = BuildPageCallV(functionName, format, args);
    va_end(args);
    return call;
}
