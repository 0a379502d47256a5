// The configuration handed to the login library at initialisation: the
// application's identifiers at the partner's service.
#pragma once

#include <string>

// The JSON object {"appid", "key", "mchId"} as styled (indented) text with
// the members in key order and a line end after the closing brace; the
// values are UTF-8 texts.
std::string BuildInitConfiguration(const std::string& appId, const std::string& key,
                                   const std::string& mchId);
