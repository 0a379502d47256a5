// Partner tokens: what the partner's account service hands to applications
// after a login, and what the document service checks before it logs the
// user in. A token is ASCII text:
//   "KD2." + base64url(account as UTF-8, no padding) + "." + issue time
//   (decimal seconds since 1970) + "." + 64 lower-case hexadecimal digits of
//   HMAC-SHA256(secret, everything before the last dot).
// The secret is the 32 bytes of the deployment's [PartnerLogin] TokenSecret.
#pragma once

#include <cstdint>
#include <string>

namespace kdsdk2 {

// The token for `account` issued at `issuedAt`; empty when the secret is
// not 64 hexadecimal digits.
std::string MakePartnerToken(const std::string& secretHex, const std::string& accountUtf8,
                             int64_t issuedAt);

}  // namespace kdsdk2
