// The agent's program folder: where it loads the login library from and
// where the settings file lies.
#pragma once

#include <string>

// The agent's own module path up to its last backslash (no trailing
// backslash), whatever the path's length.
std::wstring GetModuleDirScan();
