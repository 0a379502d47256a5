// The uninstaller's entry and its two stages. The first stage runs from the
// program folder: it checks that no installer, updater or other uninstaller
// runs, copies itself and the statistics library to the temporary folder and
// starts that copy with "/u" and the list's path. The second stage (the
// copy) shows the window or runs silently, reports the uninstall and
// arranges for its own deletion.
#pragma once

#include <string>
#include <vector>

struct UninstallArgs {
    bool silent = false;       // "/s"
    bool secondStage = false;  // "/u"
    std::wstring listPath;     // the argument after "/u"
};

// The arguments after the program path, switches compared without case.
UninstallArgs ParseUninstallArgs(const std::vector<std::wstring>& arguments);

// The whole program; `arguments` start with the program path. Returns the
// exit code.
int UninstallerMain(const std::vector<std::wstring>& arguments);

// The event text of the uninstall report: the reasons the user chose, as
// the statistics service reads it. (How many entries remained is in the
// log of the run.)
std::wstring UninstallReportText(const std::wstring& reasons);
