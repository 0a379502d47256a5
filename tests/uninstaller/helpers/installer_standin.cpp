// Stands in for the product's installer or updater while a test runs the
// uninstaller: holds the installer's mutex and window, or the updater's
// mutex, until it is ended.
//   installer_standin installer|updater RECORD
// Writes "ready" to RECORD once it holds them, and "activate" for every
// message 25601 its window receives.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string g_record;

void Record(const char* line) {
    if (FILE* file = std::fopen(g_record.c_str(), "a")) {
        std::fprintf(file, "%s\n", line);
        std::fclose(file);
    }
}

LRESULT CALLBACK InstallerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 25601) {
        Record("activate");
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string role = argv[1];
    g_record = argv[2];
    const bool installer = role == "installer";
    HANDLE mutex = CreateMutexW(
        nullptr, TRUE,
        installer ? L"Global\\QVRSWork_INST_MutexKD" : L"Global\\QVRSWork_Down_MutexKD");
    if (!mutex) return 1;
    if (installer) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = InstallerWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QVRSWorkInstWndKD";
        RegisterClassW(&windowClass);
        if (!CreateWindowExW(0, L"QVRSWorkInstWndKD", L"Folioka办公安装程序", WS_POPUP, 0, 0, 100,
                             100, nullptr, nullptr, windowClass.hInstance, nullptr)) {
            return 1;
        }
    }
    Record("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
