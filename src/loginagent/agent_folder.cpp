/*
 * Cuts the module's own path at its last backslash to get its folder.
 */
#include "agent_folder.h"

#include "path_utils.h"

std::wstring GetModuleDirScan() {
    const std::wstring path = GetModulePath();
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
