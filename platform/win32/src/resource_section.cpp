// Embedded resources: the ".win32res" section of a program or library,
// found through the file's section headers and read in place in memory.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "module_internal.h"
#include "win32/errors.h"
#include "win32/modules.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

// Loops because pread may return fewer bytes than asked; a result of 0 (end of file) or -1 (error)
// makes it return false, so a truncated file fails instead of leaving the buffer partly filled.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, off_t(offset));
        if (got <= 0) return false;
        out += got;
        offset += uint64_t(got);
        size -= size_t(got);
    }
    return true;
}

// Folds only the ASCII letters a–z, so "icon" becomes "ICON" while any non-ASCII character is left
// as it is.
std::wstring UpperAscii(std::wstring text) {
    for (auto& c : text) {
        if (c >= L'a' && c <= L'z') c = WCHAR(c - L'a' + L'A');
    }
    return text;
}

// What one loaded module holds.
struct ModuleResources {
    // Stays false for builtin modules, for files without the section and for sections that fail to
    // parse; FindResourceExW reports each of these as ERROR_RESOURCE_DATA_NOT_FOUND.
    bool hasSection = false;
    // Each record is heap-allocated on its own so its address stays fixed; FindResourceExW hands
    // that address out as the HRSRC.
    std::vector<std::unique_ptr<ResourceRecord>> records;
};

struct ResourceCache {
    std::mutex lock;
    // Keyed by the module's identity; an empty entry means nothing has been loaded yet.
    std::map<const void*, std::shared_ptr<ModuleResources>> modules;
};

ResourceCache& Cache() {
    static ResourceCache* cache = new ResourceCache;  // lives past static destruction
    return *cache;
}

// The section is located through the file on disk, but its bytes are read from the mapped image at
// loadBias plus the section's address. The records therefore point into module memory rather than
// into a copy.
std::shared_ptr<ModuleResources> LoadModuleResources(const ModuleDescription& module) {
    auto resources = std::make_shared<ModuleResources>();
    if (module.builtin) return resources;
    ResourceSectionLocation where;
    if (FindResourceSection(module.posixPath, &where) != SectionLookup::Found) return resources;
    const BYTE* begin = reinterpret_cast<const BYTE*>(module.loadBias + where.address);
    std::vector<ResourceRecord> records;
    if (!ParseResourceSection(begin, size_t(where.size), &records)) return resources;
    resources->hasSection = true;
    for (auto& record : records) {
        resources->records.push_back(std::make_unique<ResourceRecord>(std::move(record)));
    }
    return resources;
}

// The section is found and parsed while the lock is held, so each module is loaded once. An entry
// is stored even when the load finds nothing, so a module without resources is not searched again
// on later calls.
std::shared_ptr<ModuleResources> ResourcesOf(HMODULE module) {
    ModuleDescription description;
    if (!DescribeModule(module, &description)) return nullptr;
    ResourceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto& slot = cache.modules[description.identity];
    if (!slot) slot = LoadModuleResources(description);
    return slot;
}

}  // namespace

// Each record starts with four 32-bit words: magic, record size, data offset and data size.
// Between that header and the data offset come the type and the name, each ending in a NUL. The
// whole input fails if any record is malformed.
bool ParseResourceSection(const BYTE* begin, size_t size, std::vector<ResourceRecord>* records) {
    size_t offset = 0;
    bool any = false;
    while (offset + 16 <= size) {
        uint32_t header[4];
        std::memcpy(header, begin + offset, sizeof header);
        if (header[0] != kResourceMagic) {
            offset += 16;  // alignment padding between the pieces the linker joined
            continue;
        }
        uint32_t recordSize = header[1], dataOffset = header[2], dataSize = header[3];
        // Keeps the record inside the section and the data inside the record.
        if (recordSize < 16 || recordSize > size - offset || dataOffset > recordSize ||
            dataSize > recordSize - dataOffset) {
            return false;
        }
        const char* keys = reinterpret_cast<const char*>(begin + offset + 16);
        size_t keysSize = dataOffset - 16;
        size_t typeLength = strnlen(keys, keysSize);
        // The type must end with a NUL before the data starts.
        if (typeLength >= keysSize) return false;
        size_t nameLength = strnlen(keys + typeLength + 1, keysSize - typeLength - 1);
        // The name must also end with a NUL inside the key area.
        if (typeLength + 1 + nameLength >= keysSize) return false;
        ResourceRecord record;
        record.type = win32::FromUtf8(std::string(keys, typeLength));
        record.name = win32::FromUtf8(std::string(keys + typeLength + 1, nameLength));
        record.data = begin + offset + dataOffset;
        record.size = dataSize;
        records->push_back(std::move(record));
        any = true;
        // Moves to the next 16-byte boundary; for example, a record size of 37 advances the offset
        // by 48.
        offset += (recordSize + 15) & ~size_t(15);
    }
    // A non-empty section that holds no record with the magic counts as a failure.
    return any || size == 0;
}

SectionLookup FindResourceSection(const std::string& posixPath, ResourceSectionLocation* where) {
    int fd = ::open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SectionLookup::Unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    ElfW(Ehdr) header;
    if (!ReadAt(fd, 0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum) {
        return SectionLookup::NotElf;
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!ReadAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr)))) {
        return SectionLookup::NotElf;
    }
    const ElfW(Shdr)& names = sections[header.e_shstrndx];
    // Caps the name table at 16 MiB before allocating room for it.
    if (names.sh_size > (1u << 24)) return SectionLookup::NotElf;
    std::string nameTable(names.sh_size, '\0');
    if (!ReadAt(fd, names.sh_offset, nameTable.data(), nameTable.size()))
        return SectionLookup::NotElf;
    for (const auto& section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        // The std::string keeps a NUL after its last byte, so this comparison stops at the end of
        // the table. The first section with a matching name wins.
        if (std::strcmp(nameTable.c_str() + section.sh_name, kResourceSectionName) != 0) continue;
        where->fileOffset = section.sh_offset;
        where->address = section.sh_addr;
        where->size = section.sh_size;
        return SectionLookup::Found;
    }
    return SectionLookup::NoSection;
}

// Gives integer ids and "#digits" strings one spelling and upper-cases all other names, so that
// lookups match the keys stored in the section.
std::wstring ResourceKey(LPCWSTR typeOrName) {
    if (IS_INTRESOURCE(typeOrName)) {
        return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(typeOrName));
    }
    std::wstring key = typeOrName;
    if (key.size() > 1 && key[0] == L'#') {
        // "#130" is the id 130, however it is written ("#0130").
        bool digits = key.find_first_not_of(L"0123456789", 1) == std::wstring::npos;
        if (digits && key.size() < 7)
            return L"#" + std::to_wstring(std::stoul(key.substr(1)) & 0xffff);
    }
    return UpperAscii(key);
}

// Later lookups in the module reload its section; handles returned earlier point into the entry
// being dropped.
void ForgetModuleResources(const void* identity) {
    ResourceCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.modules.erase(identity);
}

}  // namespace win32::detail

using namespace win32::detail;

// Records are compared with the normalised keys as they are stored, and the first match in section
// order is returned. The language is ignored.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    (void)language;
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto resources = ResourcesOf(module);
    if (!resources) return nullptr;
    if (!resources->hasSection) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    std::wstring typeKey = ResourceKey(type), nameKey = ResourceKey(name);
    bool typeSeen = false;
    for (const auto& record : resources->records) {
        if (record->type != typeKey) continue;
        typeSeen = true;
        if (record->name == nameKey) return reinterpret_cast<HRSRC>(record.get());
    }
    // Tells apart a missing type from a type that exists but has no entry with this name.
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // This call takes the name before the type, so the arguments are swapped for FindResourceExW.
    return FindResourceExW(module, type, name, 0);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    (void)module;
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto* record = reinterpret_cast<const ResourceRecord*>(resource);
    // The handle is the record itself, and the data already lies in the mapped module, so nothing
    // is loaded and the module argument is not used.
    return const_cast<BYTE*>(record->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    (void)module;
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const ResourceRecord*>(resource)->size;
}

// Resource data needs no locking; the pointer from LoadResource is returned as it is.
LPVOID LockResource(HGLOBAL resourceData) { return resourceData; }

BOOL FreeResource(HGLOBAL resourceData) {
    (void)resourceData;
    return FALSE;
}
