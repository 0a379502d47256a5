// The web process under the sub-process program's name: its argument area
// is rewritten to "<program>\0--type=renderer\0" (the rest zero-filled), so
// /proc/<pid>/cmdline, process lists and this process's own command line
// read as the program's. The area keeps its length; it is large enough
// since the engine starts its web processes by a long path.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/renderer/renderer_internal.h"

namespace cefimpl::renderer {

void SetProcessTitle(const std::string& programName) {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values;
    std::string field;
    while (fields >> field) values.push_back(field);
    // values[0] is field 3; arg_start and arg_end are fields 48 and 49.
    if (values.size() < 47) return;
    auto start = static_cast<uintptr_t>(std::stoull(values[45]));
    auto end = static_cast<uintptr_t>(std::stoull(values[46]));
    if (!start || end <= start) return;
    std::string title = programName;
    title.push_back('\0');
    title += "--type=renderer";
    title.push_back('\0');
    const size_t size = end - start;
    if (title.size() > size) return;
    char* area = reinterpret_cast<char*>(start);
    std::memset(area, 0, size);
    std::memcpy(area, title.data(), title.size());
}

}  // namespace cefimpl::renderer
