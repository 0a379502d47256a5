// MD5 digests (RFC 1321) of byte ranges and files.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace Korvix {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Adds bytes to the running digest (nothing for length 0).
    void Update(const void* data, size_t length);
    // Finishes the running digest and keeps the 16 bytes; the next Update
    // starts a new one.
    void Final();
    // The kept digest as 32 hexadecimal digits.
    std::string ToHexString(bool upper = false) const;
    const std::array<unsigned char, 16>& Digest() const { return digest_; }

    // Digest of a whole file, read in chunks of 1 MiB. False when the file
    // cannot be opened for reading.
    bool DigestFile(const std::wstring& path);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::array<unsigned char, 16> digest_{};
};

// True for exactly 32 hexadecimal digits, either case.
bool IsMd5Hex(const std::string& text);
// True when a readable file (not a folder) lies at path and its MD5 equals
// `expected`, which must be 32 hexadecimal digits (compared without case).
bool FileMatchesMd5(const std::wstring& path, const std::string& expected);

}  // namespace Korvix
