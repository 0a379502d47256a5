// Creates a skinned window whose skin file does not exist; the kit reports
// the failure and ends the process. Returns 0 only if creation came back.
#include <windows.h>

#include <duilib/UIlib.h>

namespace {

class MissingSkinWindow : public DuiLib::WindowImplBase {
protected:
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"no_such_skin.xml"; }
    LPCTSTR GetWindowClassName() const override { return L"KitMissingSkin"; }
};

}  // namespace

int main() {
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    MissingSkinWindow window;
    window.Create(nullptr, L"missing", WS_POPUP, 0, 0, 0, 0, 0);
    return 0;
}
