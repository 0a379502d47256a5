// Shell actions on files and addresses, and the script text of page calls.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

// Shows the system's open-with choice for the file.
void OpenWithDialog(const std::wstring& path);

// Shows the file selected in its folder. False when the path does not exist.
bool ShowInExplorer(const std::wstring& path);

// True for an absolute http or https address with a host. Addresses that
// pages supply are opened only when this holds.
bool IsWebAddress(const std::wstring& address);

// A page's argument text: a JSON object whose string member "url" is opened
// in the default browser. Anything else (no text, malformed JSON, no "url",
// an address that is not absolute http or https) does nothing.
void OpenUrlFromJson(const wchar_t* argument);

// The script text that calls a page function: name + "(" + the arguments
// formatted with the MSVC printf meanings (positional arguments allowed) +
// ")". Callers pass texts built with a JSON writer, so the arguments are
// valid script values. A null or refused format gives an empty text.
std::wstring BuildPageCall(const std::wstring& functionName, const wchar_t* format, ...);
std::wstring BuildPageCallV(const std::wstring& functionName, const wchar_t* format, va_list args);
