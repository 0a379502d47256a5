// MD5 digests over Crypto++'s implementation.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "md5.h"

#include <cryptopp/md5.h>

#include <cstdio>
#include <vector>

namespace Korvix {

namespace {
// Files are read in 1 MiB pieces through one reused buffer.
constexpr size_t kFileChunk = 1048576;
}

// Keeps the Crypto++ type out of the header; its MD5 lives in the Weak namespace, which the define
// above enables.
struct Md5::Context {
    CryptoPP::Weak::MD5 hash;
};

Md5::Md5() : context_(std::make_unique<Context>()) {}

Md5::~Md5() = default;

void Md5::Update(const void* data, size_t length) {
    // Empty or null input leaves the running digest unchanged.
    if (length == 0 || !data) return;
    context_->hash.Update(static_cast<const CryptoPP::byte*>(data), length);
}

void Md5::Final() {
    static_assert(CryptoPP::Weak::MD5::DIGESTSIZE == 16);
    context_->hash.Final(digest_.data());  // also restarts the running digest
}

// Gives two digits per digest byte, high half first: byte 0x3c gives "3c", so the text is 32
// characters.
std::string Md5::ToHexString(bool upper) const {
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    const char* digits = upper ? kUpper : kLower;
    std::string text;
    text.reserve(32);
    for (unsigned char byte : digest_) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

bool Md5::DigestFile(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return false;
    // Drops anything fed through Update earlier, so the digest covers the file alone.
    context_->hash.Restart();
    std::vector<unsigned char> chunk(kFileChunk);
    for (;;) {
        size_t read = std::fread(chunk.data(), 1, chunk.size(), file);
        if (read == 0) break;
        Update(chunk.data(), read);
        // A short read at end of file stops at once; any other short read tries again, and a read
        // of 0 ends the loop.
        if (read < chunk.size() && std::feof(file)) break;
    }
    std::fclose(file);
    Final();
    return true;
}

bool IsMd5Hex(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The expected text is uppercased and compared with the uppercase digest, so hex in either case
// matches. Text that is not 32 hex digits, a missing path or a folder gives false before any read.
bool FileMatchesMd5(const std::wstring& path, const std::string& expected) {
    if (!IsMd5Hex(expected)) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    Md5 md5;
    if (!md5.DigestFile(path)) return false;
    std::string upper = expected;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return md5.ToHexString(true) == upper;
}

}  // namespace Korvix
