// Version records, read from the file named (any program or library of
// ours, loaded or not): the record is the resource of type 16 in the file's
// ".win32res" section, UTF-8 lines written by win32_set_version_info:
//   FILEVERSION=1.2.3.4
//   PRODUCTVERSION=1.2.0.0
//   FILETYPE=1
//   TRANSLATION=080404b0
//   STRING:ProductName=...
// GetFileVersionInfoW lays it out as a block the caller owns, and
// VerQueryValueW hands out pointers into that block:
//   BlockHeader, then `count` BlockString entries, then the texts (WCHAR,
//   NUL-terminated) that the entries point at by byte offset.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <cwctype>
#include <sstream>
#include <vector>

#include "module_internal.h"
#include "win32/errors.h"
#include "win32/modules.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

using win32::detail::ResourceRecord;

constexpr DWORD kBlockMagic = 0x4B4C4256u;  // "VBLK"

struct BlockHeader {
    DWORD magic;
    DWORD size;
    DWORD count;
    WORD language;
    WORD codePage;
    VS_FIXEDFILEINFO fixed;
};

struct BlockString {
    DWORD keyOffset;
    DWORD valueOffset;
    DWORD valueLength;  // characters with the terminating null
};

struct VersionRecord {
    VS_FIXEDFILEINFO fixed{};
    WORD language = 0x0804;
    WORD codePage = 0x04b0;
    std::vector<std::pair<std::wstring, std::wstring>> strings;
};

void ParseVersion(const std::string& text, DWORD* high, DWORD* low) {
    DWORD parts[4] = {0, 0, 0, 0};
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
        parts[i] = DWORD(std::strtoul(part.c_str(), nullptr, 10) & 0xffff);
    }
    *high = (parts[0] << 16) | parts[1];
    *low = (parts[2] << 16) | parts[3];
}

VersionRecord ParseRecord(const std::string& text) {
    VersionRecord record;
    record.fixed.dwSignature = VS_FFI_SIGNATURE;
    record.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    record.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    record.fixed.dwFileOS = VOS_NT_WINDOWS32;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "FILEVERSION") {
            ParseVersion(value, &record.fixed.dwFileVersionMS, &record.fixed.dwFileVersionLS);
        } else if (key == "PRODUCTVERSION") {
            ParseVersion(value, &record.fixed.dwProductVersionMS, &record.fixed.dwProductVersionLS);
        } else if (key == "FILETYPE") {
            record.fixed.dwFileType = DWORD(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "TRANSLATION" && value.size() == 8) {
            DWORD both = DWORD(std::strtoul(value.c_str(), nullptr, 16));
            record.language = WORD(both >> 16);
            record.codePage = WORD(both & 0xffff);
        } else if (key.rfind("STRING:", 0) == 0) {
            record.strings.emplace_back(win32::FromUtf8(key.substr(7)), win32::FromUtf8(value));
        }
    }
    return record;
}

// Reads the version record of a file. False with the last error set when
// there is none.
bool ReadVersionRecord(LPCWSTR fileName, VersionRecord* out) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string path = win32::ToPosixPath(fileName);
    win32::detail::ResourceSectionLocation where;
    switch (win32::detail::FindResourceSection(path, &where)) {
        case win32::detail::SectionLookup::Unreadable:
            SetLastError(access(path.c_str(), F_OK) == 0 ? ERROR_ACCESS_DENIED
                                                         : ERROR_FILE_NOT_FOUND);
            return false;
        case win32::detail::SectionLookup::NotElf:
        case win32::detail::SectionLookup::NoSection:
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return false;
        case win32::detail::SectionLookup::Found:
            break;
    }
    if (where.size > (64u << 20)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    std::vector<BYTE> section(where.size);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool read = fd >= 0 && ::pread(fd, section.data(), section.size(), off_t(where.fileOffset)) ==
                               ssize_t(section.size());
    if (fd >= 0) ::close(fd);
    std::vector<ResourceRecord> records;
    if (!read || !win32::detail::ParseResourceSection(section.data(), section.size(), &records)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    for (const auto& record : records) {
        if (record.type != L"#16") continue;
        *out = ParseRecord(std::string(reinterpret_cast<const char*>(record.data), record.size));
        return true;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

std::vector<BYTE> BuildBlock(const VersionRecord& record) {
    size_t offset = sizeof(BlockHeader) + record.strings.size() * sizeof(BlockString);
    std::vector<BlockString> entries;
    std::wstring texts;
    for (const auto& [key, value] : record.strings) {
        BlockString entry;
        entry.keyOffset = DWORD(offset + texts.size() * sizeof(WCHAR));
        texts += key;
        texts += L'\0';
        entry.valueOffset = DWORD(offset + texts.size() * sizeof(WCHAR));
        texts += value;
        texts += L'\0';
        entry.valueLength = DWORD(value.size() + 1);
        entries.push_back(entry);
    }
    std::vector<BYTE> block(offset + texts.size() * sizeof(WCHAR));
    BlockHeader header{kBlockMagic,     DWORD(block.size()), DWORD(entries.size()),
                       record.language, record.codePage,     record.fixed};
    std::memcpy(block.data(), &header, sizeof header);
    if (!entries.empty()) {
        std::memcpy(block.data() + sizeof header, entries.data(),
                    entries.size() * sizeof(BlockString));
    }
    if (!texts.empty())
        std::memcpy(block.data() + offset, texts.data(), texts.size() * sizeof(WCHAR));
    return block;
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = WCHAR(std::towupper(c));
    return text;
}

// Splits "\StringFileInfo\080404b0\ProductName" into its parts.
std::vector<std::wstring> SplitPath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (WCHAR c : path) {
        if (c == L'\\' || c == L'/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    VersionRecord record;
    if (!ReadVersionRecord(fileName, &record)) return 0;
    return DWORD(BuildBlock(record).size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    (void)handle;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionRecord record;
    if (!ReadVersionRecord(fileName, &record)) return FALSE;
    std::vector<BYTE> block = BuildBlock(record);
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* bytes = static_cast<const BYTE*>(block);
    BlockHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kBlockMagic) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::vector<std::wstring> parts = SplitPath(subBlock);
    auto answer = [&](const void* value, UINT size) {
        *buffer = const_cast<void*>(value);
        if (length) *length = size;
        return TRUE;
    };
    auto* blockHeader = static_cast<const BlockHeader*>(block);
    if (parts.empty()) return answer(&blockHeader->fixed, sizeof(VS_FIXEDFILEINFO));
    if (parts.size() == 2 && Upper(parts[0]) == L"VARFILEINFO" &&
        Upper(parts[1]) == L"TRANSLATION") {
        return answer(&blockHeader->language, 2 * sizeof(WORD));
    }
    if (parts.size() == 3 && Upper(parts[0]) == L"STRINGFILEINFO") {
        wchar_t table[9];
        std::swprintf(table, 9, L"%04X%04X", unsigned(header.language), unsigned(header.codePage));
        if (Upper(parts[1]) == table) {
            std::wstring key = Upper(parts[2]);
            auto* entries = reinterpret_cast<const BlockString*>(bytes + sizeof(BlockHeader));
            for (DWORD i = 0; i < header.count; ++i) {
                auto* entryKey = reinterpret_cast<const WCHAR*>(bytes + entries[i].keyOffset);
                if (Upper(entryKey) == key) {
                    return answer(bytes + entries[i].valueOffset, entries[i].valueLength);
                }
            }
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
