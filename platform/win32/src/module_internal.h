// Shared between the loader, the resource lookup and the version records:
// which loaded object an HMODULE stands for, and the layout of the
// ".win32res" section that the build fills with embedded files.
//
// Section layout: records one after the other, each 16-byte aligned:
//   u32 magic (kResourceMagic), u32 record size, u32 data offset, u32 data size,
//   type key (UTF-8, NUL-terminated), name key (UTF-8, NUL-terminated),
//   padding, data, padding.
// A key is "#<decimal>" for an integer id, otherwise the name in upper case.
// Bytes between records that do not start with the magic are padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::detail {

constexpr uint32_t kResourceMagic = 0x52333257u;
constexpr const char* kResourceSectionName = ".win32res";

struct ResourceRecord {
    std::wstring type;
    std::wstring name;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Walks the records of a section held in memory. Returns false when the
// bytes are not a resource section.
bool ParseResourceSection(const BYTE* begin, size_t size, std::vector<ResourceRecord>* records);

// Where the resource section of an ELF file is: its offset in the file and
// its address relative to the load bias.
struct ResourceSectionLocation {
    uint64_t fileOffset = 0;
    uint64_t address = 0;
    uint64_t size = 0;
};
enum class SectionLookup { Found, NoSection, NotElf, Unreadable };
SectionLookup FindResourceSection(const std::string& posixPath, ResourceSectionLocation* where);

// Key for a resource type or name given as a string or MAKEINTRESOURCE id.
std::wstring ResourceKey(LPCWSTR typeOrName);

// What an HMODULE stands for.
struct ModuleDescription {
    const void* identity = nullptr;  // the same for every handle of one object
    uintptr_t loadBias = 0;
    std::string posixPath;  // the file it was loaded from
    bool builtin = false;   // the kernel32 module: no file, no resources
};
// Null stands for the program. False (last error ERROR_MOD_NOT_FOUND) for a
// handle that is not a loaded module.
bool DescribeModule(HMODULE module, ModuleDescription* description);

// Drops what the resource lookup keeps for a module that may be unloaded.
void ForgetModuleResources(const void* identity);

// The program's own file.
std::string ProgramPosixPath();

}  // namespace win32::detail
