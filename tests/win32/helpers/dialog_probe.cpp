// Child program for the message box and ExitProcess tests.
//   dialog_probe message TYPE  shows a message box of that type (no display
//                              is expected); ends with its answer, or 100
//                              when the call was not recorded or did not
//                              reach the debug output
//   dialog_probe exit N        writes "unflushed" to standard output without
//                              a line end and calls ExitProcess(N) from a
//                              second thread while the first one waits
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "windows.h"

int main(int argc, char** argv) {
    if (argc < 3) return 101;
    const std::string mode = argv[1];
    if (mode == "message") {
        std::wstring debugOutput;
        win32::SetDebugOutputCapture([&](const std::wstring& text) { debugOutput += text; });
        const UINT type = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
        const int answer = MessageBoxW(nullptr, L"加载资源文件失败", L"Duilib", type);
        win32::SetDebugOutputCapture({});
        const auto calls = win32::RecordedMessageBoxes();
        const bool recorded = calls.size() == 1 && calls[0].text == L"加载资源文件失败" &&
                              calls[0].caption == L"Duilib" && calls[0].type == type &&
                              calls[0].owner == nullptr;
        const bool debugged = debugOutput.find(L"加载资源文件失败") != std::wstring::npos;
        return recorded && debugged ? answer : 100;
    }
    if (mode == "exit") {
        std::fputs("unflushed", stdout);
        const UINT code = static_cast<UINT>(std::atoi(argv[2]));
        std::thread([code] { ExitProcess(code); }).detach();
        for (int i = 0; i < 1200; ++i) usleep(100 * 1000);
        return 102;
    }
    return 103;
}
