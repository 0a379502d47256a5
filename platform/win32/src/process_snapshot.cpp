// Process snapshots read from /proc.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "win32/errors.h"
#include "win32/processes.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

// What the snapshot keeps of one process. A full PROCESSENTRY32W holds a
// MAX_PATH name (over 1 KiB with 4-byte wide characters): kept as such, a
// snapshot of a few hundred processes is a block of several hundred KiB,
// made and dropped each time a watcher looks. Blocks that large are mapped
// by malloc, and dropping one raises its threshold for mapping, so later
// blocks of that size stay in the threads' heaps. The entry is filled when
// it is read.
struct SnapshotEntry {
    DWORD pid = 0;
    DWORD parent = 0;
    DWORD threads = 0;
    std::wstring name;
};

class ProcessSnapshot : public KernelObject {
public:
    std::vector<SnapshotEntry> records;
    size_t next = 0;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithExe(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".exe";
}

// The program's file name as a Windows user sees it in a process list:
// a program name the process gave itself (argv[0] rewritten to a bare
// "<name>.exe", as the browser's web processes do), else the executable's
// link (the kernel's own name is cut at 15 characters), else argv[0], else
// the kernel's name.
std::string ExecutableName(const std::string& procFolder, const std::string& kernelName) {
    std::string name;
    {
        std::string commandLine = ReadWhole(procFolder + "/cmdline");
        std::string first = commandLine.substr(0, commandLine.find('\0'));
        if (first.find('/') == std::string::npos && EndsWithExe(first)) return first;
    }
    std::error_code error;
    auto exe = std::filesystem::read_symlink(procFolder + "/exe", error);
    if (!error) {
        name = BaseName(exe.string());
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
            name.resize(name.size() - deleted.size());
        }
    }
    if (name.empty()) {
        std::string commandLine = ReadWhole(procFolder + "/cmdline");
        name = BaseName(commandLine.substr(0, commandLine.find('\0')));
    }
    if (name.empty()) name = kernelName;
    if (!EndsWithExe(name)) name += ".exe";
    return name;
}

bool ReadRecord(DWORD pid, SnapshotEntry& record) {
    std::string folder = "/proc/" + std::to_string(pid);
    std::string stat = ReadWhole(folder + "/stat");
    // "pid (name) state ppid ..." where the name may itself hold ") ".
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string kernelName = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    std::vector<std::string> values;
    while (fields >> field) values.push_back(field);
    // values[0] is field 3 (state); ppid is field 4, num_threads field 20.
    if (values.size() < 18) return false;

    record.pid = pid;
    record.parent = static_cast<DWORD>(std::stoul(values[1]));
    record.threads = static_cast<DWORD>(std::stoul(values[17]));
    record.name = FromUtf8(ExecutableName(folder, kernelName));
    if (record.name.size() >= MAX_PATH) record.name.resize(MAX_PATH - 1);
    return true;
}

void FillEntry(const SnapshotEntry& record, PROCESSENTRY32W& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = record.pid;
    entry.th32ParentProcessID = record.parent;
    entry.cntThreads = record.threads;
    entry.pcPriClassBase = 8;  // normal priority
    std::wmemcpy(entry.szExeFile, record.name.c_str(), record.name.size() + 1);
}

BOOL Step(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
    auto object = LookupHandleAs<ProcessSnapshot>(snapshot);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (first) object->next = 0;
    if (object->next >= object->records.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    DWORD size = entry->dwSize;
    FillEntry(object->records[object->next++], *entry);
    entry->dwSize = size;
    return TRUE;
}

}  // namespace
}  // namespace win32::detail

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    (void)processId;  // only used for module and heap lists
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<win32::detail::ProcessSnapshot>();
    if (DIR* proc = opendir("/proc")) {
        while (dirent* item = readdir(proc)) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(item->d_name, &end, 10);
            if (!end || *end != '\0' || pid == 0) continue;
            win32::detail::SnapshotEntry record;
            // A process may end while we look; it is then simply left out.
            try {
                if (win32::detail::ReadRecord(static_cast<DWORD>(pid), record))
                    snapshot->records.push_back(std::move(record));
            } catch (const std::exception&) {
            }
        }
        closedir(proc);
    }
    return win32::detail::NewHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return win32::detail::Step(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return win32::detail::Step(snapshot, entry, false);
}
