// Helpers shared by the download tests: files served by the local service,
// their expected bytes, and Windows paths inside the test's scratch folder.
#pragma once

#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "local_service.h"
#include "text_convert.h"

namespace downloadtest {

// The bytes the local service serves for a registered file of that name and
// size: SHA-256 of "<name>:<block>" for block 0, 1, ..., cut to the size.
inline std::string ServedContent(const std::string& name, size_t size) {
    std::string out;
    for (int block = 0; out.size() < size; ++block) {
        std::string seed = name + ":" + std::to_string(block);
        CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
        CryptoPP::SHA256().CalculateDigest(
            digest, reinterpret_cast<const CryptoPP::byte*>(seed.data()), seed.size());
        out.append(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    out.resize(size);
    return out;
}

// Registers a file of `size` bytes; its address on the catalogue role.
inline std::string AddServedFile(testsupport::LocalService& service, const std::string& name,
                                 size_t size, const std::string& scheme = "http") {
    Json::Value file;
    file["name"] = name;
    file["size"] = Json::UInt64(size);
    EXPECT_TRUE(service.Control("POST", "/files", file).isObject());
    return service.Base("catalogue", scheme) + "/files/" + name;
}

inline bool PosixExists(const std::string& path) {
    return GetFileAttributesW(win32::ToWindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Narrow Windows path (Korvix code page) of a POSIX path.
inline std::string NarrowWindowsPath(const std::string& posixPath) {
    return Korvix::WideToNarrow(win32::ToWindowsPath(posixPath));
}

}  // namespace downloadtest
