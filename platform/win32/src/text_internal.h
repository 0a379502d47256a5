// Helpers shared by the text and formatting code of the layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

namespace win32::text {

// Resolves CP_ACP, CP_OEMCP and CP_THREAD_ACP to the simulated code pages;
// other values come back unchanged.
UINT ResolveCodePage(UINT codePage);

// Length of the longest prefix of text[0..length) that holds only whole
// characters of the code page: a lead byte cut off at the end is left out.
size_t WholeCharsPrefix(UINT codePage, const char* text, size_t length);

// Bytes taken by the first `maxChars` characters of the zero-terminated
// `text` (fewer when it ends sooner); a two-byte character counts once.
size_t CharsPrefix(UINT codePage, const char* text, size_t maxChars);

// The byte (or lead << 8 | trail pair) Windows writes for `c` in the resolved
// code page by best fit when the code page has no such character; 0: none.
uint16_t BestFit(UINT codePage, char32_t c);

// Whether `byte` starts a two-byte character in the code page.
bool IsLeadByte(UINT codePage, unsigned char byte);

}  // namespace win32::text
