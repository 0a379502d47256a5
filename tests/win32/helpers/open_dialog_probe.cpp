// Child program for the open-file dialog test: started without DISPLAY, it
// asks for a file once. Ends with 0 when the call was cancelled at once
// (FALSE, no extended error, buffer untouched) and recorded; 1 when it
// returned a file; 2 on an extended error; 3 when it was not recorded.
#include "windows.h"

int main() {
    HWND owner = reinterpret_cast<HWND>(0x1234);
    wchar_t path[MAX_PATH] = L"untouched";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameW(&ofn)) return 1;
    if (CommDlgExtendedError() != 0 || std::wstring(path) != L"untouched") return 2;
    const auto calls = win32::RecordedOpenFileDialogs();
    if (calls.size() != 1 || calls[0].owner != owner) return 3;
    return 0;
}
