// Code pages, locales and the conversions between narrow and wide text.
//
// The simulated system is Simplified Chinese unless told otherwise: ANSI and
// OEM code page 936, system default locale and UI language 2052. The
// environment variables WIN32_ACP, WIN32_OEMCP, WIN32_LCID and WIN32_UILANG
// override them for a process and its children; tests may also call the
// setters below.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define LANG_CHINESE 0x04
#define SUBLANG_CHINESE_SIMPLIFIED 0x02

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
UINT GetOEMCP();
LCID GetSystemDefaultLCID();
LANGID GetSystemDefaultLangID();
LANGID GetSystemDefaultUILanguage();
LANGID GetUserDefaultUILanguage();

namespace win32 {

// Conversions for the layer and for program code that wants std::string
// results. CP_ACP and CP_OEMCP resolve to the simulated code pages.
std::wstring Widen(const std::string& text, UINT codePage = CP_ACP);
std::string Narrow(const std::wstring& text, UINT codePage = CP_ACP);
inline std::wstring FromUtf8(const std::string& text) { return Widen(text, CP_UTF8); }
inline std::string ToUtf8(const std::wstring& text) { return Narrow(text, CP_UTF8); }

// Appends the UTF-8 bytes of one code point; a surrogate or a value beyond
// U+10FFFF is written as U+FFFD. Returns false when it had to replace.
bool AppendUtf8(std::string& out, char32_t codePoint);
// UTF-8 of a wide text with, when `offsets` is given, the byte offset of
// every character and of the end (for text layout that maps back to
// character positions).
std::string ToUtf8WithOffsets(const std::wstring& text, std::vector<int>* offsets);

// Test hooks: change the simulated system for this process.
void SetSimulatedCodePages(UINT ansiCodePage, UINT oemCodePage);
void SetSimulatedLocale(LCID systemDefaultLocale, LANGID uiLanguage);
void ResetSimulatedSystem();  // back to the environment or the defaults

}  // namespace win32
