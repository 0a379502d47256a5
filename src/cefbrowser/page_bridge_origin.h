// Which pages may use the page bridge: the program's own local pages (file
// addresses below the program folder) and the pages of the deployment's
// three service hosts. Every other origin, a foreign frame inside an allowed
// page included, gets no page functions. One rule for both sides: the host
// answers only such pages, and the renderer binds functions only into them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "include/internal/cef_string.h"

namespace DuiLib {

struct BridgeOrigins {
    std::wstring programFolder;       // Windows path, no trailing backslash
    std::vector<std::wstring> hosts;  // "scheme://host[:port]"
};

// The folder of the module this code is linked into (the main program, or
// the browser sub-process's library inside the engine's web process) and the
// hosts of the deployment settings read for that module. Read once.
const BridgeOrigins& DefaultBridgeOrigins();

// http and https addresses match a host by scheme, host (without regard to
// case) and port (the default port may be left out); file addresses, in
// POSIX form ("file:///dir/page.html") or in the Windows form the program
// builds ("file://////C:\dir//page.html"), match when they name a file below
// the program folder once "." and ".." steps are resolved.
bool IsBridgeOrigin(const CefString& url, const BridgeOrigins& origins);
// The rule for DefaultBridgeOrigins().
bool IsBridgeOrigin(const CefString& url);

// The rule for DefaultBridgeOrigins() as a browser's host asks it on every
// page call: the answer for an address is kept until an address that differs
// is asked about, since every call of one page comes from the same address.
// The folder and hosts do not change while the program runs; a file
// address's path is resolved as the files stood when the address was first
// asked about.
class BridgeOriginCheck {
public:
    bool Allows(const CefString& url);

private:
    std::mutex mutex_;
    bool asked_ = false;
    CefString url_;
    bool allowed_ = false;
};

}  // namespace DuiLib
