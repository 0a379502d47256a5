#include "installed_product.h"

#include <windows.h>

#include <filesystem>
#include <sstream>

#include "run_program.h"
#include "standin_fixture.h"

namespace scenario {

namespace {

constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846";

}  // namespace

std::string InstallProduct(const std::string& programDir, const std::string& standinRoot,
                           bool withBrowserExtension, std::string& error) {
    namespace fs = std::filesystem;
    const std::string build = fs::path(programDir).parent_path().string();
    const testsupport::ProgramResult laidOut = testsupport::RunProgram(
        {"/bin/bash", testsupport::SourcePath("scripts/lay-out-installation.sh"), build,
         standinRoot});
    std::string folder;
    std::istringstream lines(laidOut.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("folder=", 0) == 0) folder = line.substr(7);
    if (laidOut.exitCode != 0 || folder.empty()) {
        error = "lay-out-installation.sh failed: " + laidOut.output;
        return std::string();
    }
    // The laid-out folder holds placeholders where the browser sub-process
    // and the pages go; the layer would take a file named like the
    // sub-process for it, so the real extension replaces it.
    fs::remove(folder + "/KDQvrsWorkCef.exe");
    fs::remove_all(folder + "/html");
    // A fresh install has neither settings nor a record database yet; the
    // list names both, since the program makes them in its folder.
    fs::remove(folder + "/config.dpt");
    fs::remove(folder + "/db.dat");
    std::string entries;
    for (const std::string file : {"libKDQvrsWorkCef.so", "libKDSDK2.so"}) {
        if (!withBrowserExtension && file == "libKDQvrsWorkCef.so") continue;
        fs::copy_file(programDir + "/" + file, folder + "/" + file);
        entries += file + "=3\r\n";
    }
    fs::copy(programDir + "/html", folder + "/html", fs::copy_options::recursive);
    // What the programs write into their folder while they run.
    for (const char* written : {"tallyo-events.log", "mytemp3.ini"})
        entries += std::string(written) + "=3\r\n";
    // The list ends with the folder itself: entries go before that line.
    std::string list = testsupport::ReadFileBytes(folder + "/Unins.dat");
    const size_t last = list.rfind("Folioka");
    list.insert(last == std::string::npos ? list.size() : last, entries);
    testsupport::WriteFileBytes(folder + "/Unins.dat", list);
    return folder;
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

}  // namespace scenario
