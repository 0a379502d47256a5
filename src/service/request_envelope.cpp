/*
 * Builds the form fields that start each API call and the encrypted "params" value. MakeEnvelope
 * adds a decimal timestamp, a fresh random nonce and the caller's device code, in that order.
 * EncryptParams draws a random IV and hands it to EncryptParamsWith with the deployment's
 * parameter key. EncryptParamsWith pads the JSON text, encrypts it with AES-128-CBC and inserts
 * the IV into the ciphertext at an offset taken from the ciphertext itself. It then hex-encodes
 * the result in lower case.
 */
#include "request_envelope.h"

#include <windows.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <ctime>
#include <exception>
#include <vector>

#include "deploy_settings.h"
#include "korvix/log_util.h"
#include "text_convert.h"

namespace {

// The AES block size in bytes; the padding below fills the text to a multiple of it.
constexpr size_t kBlock = 16;

std::string LowerHex(const uint8_t* bytes, size_t length) {
    std::string hex;
    // The false argument asks the encoder for lower-case digits; the sink owns nothing the caller
    // must free.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
    encoder.Put(bytes, length);
    encoder.MessageEnd();
    return hex;
}

}  // namespace

std::string MakeEchoStr() {
    CryptoPP::AutoSeededRandomPool pool;
    uint8_t bytes[16];
    pool.GenerateBlock(bytes, sizeof bytes);
    std::string hex = LowerHex(bytes, sizeof bytes);
    // Generating 16 bytes gives 32 hex characters, so this resize only pads when the encoder
    // returns fewer.
    hex.resize(32, '0');
    return hex;
}

std::string EnvelopeTimestamp(bool localTime) {
    int64_t seconds = localTime ? GetLocalTimeSeconds() : static_cast<int64_t>(std::time(nullptr));
    return std::to_string(seconds);
}

ParamList MakeEnvelope(const std::string& driverCode, bool localTime) {
    ParamList envelope;
    envelope.Add(kFieldTimestamp, EnvelopeTimestamp(localTime));
    envelope.Add(kFieldEchoStr, MakeEchoStr());
    envelope.Add(kFieldDriverCode, driverCode);
    return envelope;
}

bool EncryptParams(const std::string& json, std::string& out) {
    std::array<uint8_t, 16> iv{};
    try {
        CryptoPP::AutoSeededRandomPool pool;
        // A failure of the random source is reported as a false return and never reaches the
        // caller as an exception.
        pool.GenerateBlock(iv.data(), iv.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    return EncryptParamsWith(json, GetDeploySettings().paramKey, iv, out);
}

bool EncryptParamsWith(const std::string& json, const std::string& key,
                       const std::array<uint8_t, 16>& iv, std::string& out) {
    out.clear();
    try {
        if (key.size() != CryptoPP::AES::DEFAULT_KEYLENGTH) {
            throw CryptoPP::InvalidKeyLength("AES-128", key.size());
        }
        std::string padded = json;
        // Adds PKCS #7 padding by hand; the cipher below runs with NO_PADDING. A 20-byte text
        // gives 20 % 16 = 4 and pad = 12, so twelve 0x0C bytes are added for 32 in all. A 32-byte
        // text gets a whole extra block of sixteen 0x10 bytes.
        size_t pad = kBlock - json.size() % kBlock;
        padded.append(pad, static_cast<char>(pad));

        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(), iv.data());
        std::string sealed;
        CryptoPP::StringSource source(
            padded, true,
            new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(sealed),
                                                     CryptoPP::BlockPaddingSchemeDef::NO_PADDING));

        // The ciphertext is always at least one block, so split falls between 1 and 15 and stays
        // inside the first block. For example, a first byte of 0x2A (42) gives 42 % 15 + 1 = 13.
        size_t split = static_cast<uint8_t>(sealed[0]) % 15 + 1;
        std::vector<uint8_t> spliced;
        spliced.reserve(sealed.size() + iv.size());
        // The spliced buffer is the first split ciphertext bytes, then the 16 IV bytes, then the
        // rest. The hex output is therefore 2 × (ciphertext length + 16) characters long.
        spliced.insert(spliced.end(), sealed.begin(), sealed.begin() + split);
        spliced.insert(spliced.end(), iv.begin(), iv.end());
        spliced.insert(spliced.end(), sealed.begin() + split, sealed.end());
        out = LowerHex(spliced.data(), spliced.size());
        return !out.empty();
    } catch (const CryptoPP::Exception&) {
        out.clear();
        return false;
    } catch (const std::exception& e) {
        // Non-Crypto++ errors, such as a failed allocation, are logged to the "main" log. Crypto++
        // errors, including the key-length check above, are only reported as false.
        Korvix::CLogUtil::GetInstance(L"main")->LogA("%s", e.what());
        out.clear();
        return false;
    }
}
