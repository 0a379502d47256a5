// Which pages the bridge answers: the program's own local pages (file
// addresses under the program folder) and the pages of the deployment's
// three service hosts. Every other origin gets no page functions.
#pragma once

#include <string>
#include <vector>

namespace DuiLib {

// The rule for the deployment settings and this program's folder.
bool IsBridgeOrigin(const std::wstring& url);

// The rule itself: `hosts` are "scheme://host[:port]" texts, `program_folder`
// a POSIX folder path. http and https addresses match a host by scheme, host
// (without regard to case) and port (the default port may be left out);
// file addresses, in POSIX form ("file:///dir/...") or in the Windows form
// the program builds ("file://////C:\dir//..."), match when they name a file
// below the folder, with no ".." step.
bool IsBridgeOriginFor(const std::wstring& url, const std::vector<std::wstring>& hosts,
                       const std::string& program_folder);

}  // namespace DuiLib
