// KDSDK, the login agent: a program without windows that the main program
// starts for each partner login, token refresh or logout.
#include <windows.h>

#include <string>
#include <vector>

#include "login_agent.h"

int main() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 0; words && i < count; ++i) arguments.emplace_back(words[i]);
    if (words) LocalFree(words);
    return LoginAgentMain(arguments);
}
