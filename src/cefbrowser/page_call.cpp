/*
 * Formats a page call from printf-style arguments and runs it as script through a copy of the
 * control's browser object, which shares its client.
 */
#include "page_call.h"

#include <cstdarg>

#include "cef_browser_ui.h"
#include "shell_actions.h"

std::wstring CallPageFunction(CCefBrowserUI* control, const std::wstring& functionName,
                              const wchar_t* format, ...) {
    if (!control) return std::wstring();
    va_list args;
    va_start(args, format);
    std::wstring script = BuildPageCallV(functionName, format, args);
    va_end(args);
    if (!script.empty()) control->GetCefdDll().ExectueJS(CefString(script));
    return std::wstring();
}
