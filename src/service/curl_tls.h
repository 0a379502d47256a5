// TLS trust for every libcurl transfer of the program: the peer and its host
// name are always verified; an extra CA file (the deployment settings' CA
// file) joins the system's bundle so that a private service can be trusted
// without switching verification off.
#pragma once

#include <string>

#include "curl_api.h"

// Sets verification on `curl` and, when `extraCaFile` names a readable file
// (a Windows path, or a POSIX path starting with "/"), trusts it in addition
// to the system's bundle.
void ApplyTlsTrust(const CurlApi& api, CURL* curl, const std::wstring& extraCaFile);
