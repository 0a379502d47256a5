// The request envelope of the API calls: timestamp, one-time nonce and
// device code (with the API token, the channel and the encrypted parameters
// where a call needs them), and the encryption of the call's parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "param_list.h"

// Form fields of the envelope.
inline constexpr char kFieldTimestamp[] = "timestamp";
inline constexpr char kFieldEchoStr[] = "echostr";
inline constexpr char kFieldDriverCode[] = "drivercode";
inline constexpr char kFieldToken[] = "token";
inline constexpr char kFieldChannel[] = "channel";
inline constexpr char kFieldParams[] = "params";

// Request headers: the user's access token, the partner token.
inline constexpr char kHeaderAccessToken[] = "access-token";
inline constexpr char kHeaderVantorToken[] = "vantortoken";

// A fresh nonce: 16 random bytes as 32 lower-case hexadecimal characters.
std::string MakeEchoStr();

// The envelope's timestamp in decimal: seconds since 1970-01-01 UTC, or with
// `localTime` the local time in whole seconds since 1601-01-01.
std::string EnvelopeTimestamp(bool localTime);

// An envelope with "timestamp", "echostr" and "drivercode"; the caller adds
// "token", "channel" and "params" where the call carries them.
ParamList MakeEnvelope(const std::string& driverCode, bool localTime);

// The "params" value of a JSON text: the text padded by the PKCS #7 rule,
// encrypted with AES-128-CBC under the deployment's parameter key and a
// random IV, the IV spliced into the ciphertext after its first
// (first byte mod 15) + 1 bytes, all as lower-case hexadecimal. False when
// the encryption fails (an unusable key among the causes); `out` then holds
// nothing useful.
bool EncryptParams(const std::string& json, std::string& out);

// The same under a given 16-byte key and IV.
bool EncryptParamsWith(const std::string& json, const std::string& key,
                       const std::array<uint8_t, 16>& iv, std::string& out);
