// The product installed in a stand-in root the way its installer leaves it
// (scripts/install-product.sh: `cmake --install` into the program folder on
// drive C, its uninstall list "Unins.dat" and the uninstall registry key
// with "Channel" and "InstallStat").
#pragma once

#include <string>

namespace scenario {

// Installs the programs of the build's program folder into the stand-in
// root; the POSIX path of the installed program folder, or empty with the
// reason in `error`.
std::string InstallProduct(const std::string& programDir, const std::string& standinRoot,
                           std::string& error);

// The product's uninstall key in the (32-bit view of the) registry.
bool UninstallKeyExists();

}  // namespace scenario
