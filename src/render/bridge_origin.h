// Which pages get the page bridge: the program's own local pages (file
// addresses inside the program folder) and the pages of the three service
// hosts of the deployment settings. Every other origin, a foreign frame
// inside an allowed page included, gets no bridge functions.
#pragma once

#include <string>
#include <vector>

namespace DuiLib {

struct BridgeOrigins {
    std::string programFolder;       // absolute POSIX folder, no trailing slash
    std::vector<std::string> hosts;  // "scheme://host[:port]"
};

// The program folder is the folder of the module this code is linked into
// (the sub-process library, with links resolved); the hosts are the
// deployment settings' API, pages and catalogue hosts. Read once.
const BridgeOrigins& DefaultBridgeOrigins();

// True when the page address `url` may use the bridge.
bool IsBridgeOrigin(const std::string& url, const BridgeOrigins& origins);

}  // namespace DuiLib
