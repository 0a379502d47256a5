// Calling a script function of the page a browser control shows.
#pragma once

#include <string>

class CCefBrowserUI;

// Runs functionName(arguments) in the control's page, the arguments formatted
// with the MSVC printf meanings (positional arguments allowed). Callers pass
// texts built with a JSON writer, so the page receives valid script values.
// Nothing happens while the control has no browser. Returns an empty text.
std::wstring CallPageFunction(CCefBrowserUI* control, const std::wstring& functionName,
                              const wchar_t* format, ...);
