/*
 * Reads a process's figures from /proc: VmRSS and the thread count from status, the descriptor
 * count from its fd folder, and its resident size split by backing from smaps. ReadWebProcesses
 * first gathers every descendant of a root, using the parents read from each /proc/<pid>/stat. It
 * then counts the descendants whose executable name starts with WebKitWebProcess and sums their
 * VmRSS. For a process that has gone, the files fail to open and its readings come out as zero.
 */
#include "process_figures.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace soak {

namespace {

// The number after "<key>:" in /proc/<pid>/status, or 0.
long StatusValue(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

// Adds each mapping's resident size in /proc/<pid>/smaps to its kind.
void ReadResidentKinds(pid_t pid, ProcessFigures& figures) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    // Each Rss line belongs to the mapping header read last. Before the first header, kind is null
    // and Rss lines are ignored.
    long* kind = nullptr;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's line: "<start>-<end> <perms> <offset> <dev> <inode> [<name>]".
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        // A field line such as "Rss:   12 kB" runs out of fields before the inode, so it fails
        // this test and falls through to the Rss branch.
        if (fields >> range >> perms >> offset >> device >> inode &&
            range.find('-') != std::string::npos && perms.size() == 4) {
            std::getline(fields >> std::ws, name);
            const bool shared = name.rfind("/SYSV", 0) == 0 || name.rfind("/memfd:", 0) == 0 ||
                                name.rfind("/dev/shm/", 0) == 0;
            // An unnamed mapping and bracketed ones such as [heap] or [stack] count as anonymous;
            // any other path counts as a mapped file.
            if (shared)
                kind = &figures.sharedKiB;
            else if (name.empty() || name[0] == '[')
                kind = &figures.anonymousKiB;
            else
                kind = &figures.filesKiB;
        } else if (kind && line.rfind("Rss:", 0) == 0) {
            *kind += std::atol(line.c_str() + 4);
        }
    }
}

int CountEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int count = 0;
    // Skipping names that begin with a dot leaves out "." and "..".
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// Parent of every process now running.
std::map<pid_t, pid_t> ParentsOfAll() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir("/proc");
    if (!proc) return parents;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold spaces; the state and the parent
        // follow its closing parenthesis.
        const size_t close = line.rfind(')');
        // A process that ended between readdir and the read gives an empty line here and is left
        // out.
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) parents[pid] = parent;
    }
    ::closedir(proc);
    return parents;
}

std::string ExecutableName(pid_t pid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink does not terminate the buffer, so its returned length builds the string; a failure
    // gives an empty name.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::string();
    const std::string path(target, static_cast<size_t>(n));
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

ProcessFigures ReadProcessFigures(pid_t pid) {
    ProcessFigures figures;
    figures.residentKiB = StatusValue(pid, "VmRSS");
    figures.threads = static_cast<int>(StatusValue(pid, "Threads"));
    figures.openFds = CountEntries("/proc/" + std::to_string(pid) + "/fd");
    ReadResidentKinds(pid, figures);
    return figures;
}

WebProcesses ReadWebProcesses(pid_t root) {
    const std::map<pid_t, pid_t> parents = ParentsOfAll();
    // The engine may start its processes through a sandbox launcher, so
    // every descendant is looked at, not only the children.
    std::set<pid_t> tree{root};
    // A pass adds each process whose parent is already in the tree. Because the map is ordered by
    // pid, a child with a lower pid than its parent is only caught on a later pass, so passes
    // repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
    WebProcesses web;
    for (pid_t pid : tree) {
        if (pid == root || ExecutableName(pid).rfind("WebKitWebProcess", 0) != 0) continue;
        ++web.count;
        web.residentKiB += StatusValue(pid, "VmRSS");
    }
    return web;
}

}  // namespace soak
