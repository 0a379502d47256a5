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
// Where the product's installer puts the programs, on the root's drive C.
constexpr char kProgramFolder[] = "/drive_c/Program Files (x86)/Folioka办公";

}  // namespace

std::string InstallProduct(const std::string& programDir, const std::string& standinRoot,
                           std::string& error) {
    // The build folder is the parent of the program folder: "/x/build/bin" gives "/x/build".
    const std::string build = std::filesystem::path(programDir).parent_path().string();
    const std::string folder = standinRoot + kProgramFolder;
    const testsupport::ProgramResult installed =
        testsupport::RunProgram({"/bin/bash", testsupport::SourcePath("scripts/install-product.sh"),
                                 build, folder, standinRoot});
    if (installed.exitCode != 0 || !std::filesystem::exists(folder + "/Unins.dat")) {
        // The script's output goes into the error so the failure can be read in the test log.
        error = "install-product.sh failed: " + installed.output;
        return std::string();
    }
    return folder;
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    // KEY_WOW64_32KEY looks in the 32-bit registry view.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

}  // namespace scenario
