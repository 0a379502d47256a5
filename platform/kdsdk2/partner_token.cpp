/*
 * MakePartnerToken checks the hexadecimal secret with IsHex64, decodes it to raw bytes, builds the
 * body from the account encoded by Base64Url and the issue time, and appends the lower-case
 * hexadecimal HMAC-SHA256 of that body.
 */
#include "partner_token.h"

#include <cryptopp/filters.h>
#include <cctype>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

namespace kdsdk2 {
namespace {

// Turns each three bytes into four characters of the URL-safe alphabet and writes no '=' padding.
// One byte left over gives two characters and two give three, so a 5-byte account becomes 4 + 3 =
// 7 characters.
std::string Base64Url(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                     (unsigned char)bytes[i + 2];
        // v holds 24 bits; each character takes the next 6 from the top.
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

bool IsHex64(const std::string& text) {
    // Exactly 64 digits, so the decoded secret is always 32 bytes; upper and lower case digits are
    // both accepted.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::string MakePartnerToken(const std::string& secretHex, const std::string& accountUtf8,
                             int64_t issuedAt) {
    if (!IsHex64(secretHex)) return std::string();
    std::string secret;
    CryptoPP::StringSource(secretHex, true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(secret)));
    const std::string body = "KD2." + Base64Url(accountUtf8) + "." + std::to_string(issuedAt);
    std::string mac;
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(secret.data()),
                                          secret.size());
    // The false argument selects lower-case digits, so the 32-byte MAC becomes 64 lower-case
    // characters.
    CryptoPP::StringSource(
        body, true,
        new CryptoPP::HashFilter(hmac,
                                 new CryptoPP::HexEncoder(new CryptoPP::StringSink(mac), false)));
    return body + "." + mac;
}

}  // namespace kdsdk2
