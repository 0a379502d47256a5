// Child program for the folder picker test: started without DISPLAY, it
// asks for a folder once. Ends with 0 when the call was cancelled at once
// (null, the callback never heard from the picker, the display name left
// alone) and recorded; 1 when it returned a folder; 2 when the callback was
// called or the name was touched; 3 when it was not recorded.
#include "windows.h"

namespace {

int CALLBACK Callback(HWND, UINT, LPARAM, LPARAM data) {
    *reinterpret_cast<bool*>(data) = true;
    return 0;
}

}  // namespace

int main() {
    HWND owner = reinterpret_cast<HWND>(0x1234);
    bool called = false;
    wchar_t name[MAX_PATH] = L"untouched";
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.pszDisplayName = name;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = Callback;
    bi.lParam = reinterpret_cast<LPARAM>(&called);
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi)) {
        ILFree(list);
        return 1;
    }
    if (called || std::wstring(name) != L"untouched") return 2;
    const auto calls = win32::RecordedFolderPickers();
    if (calls.size() != 1 || calls[0].owner != owner) return 3;
    return 0;
}
