// Reading JSON text that comes from outside the program (pages, the service,
// other programs). The reader throws on some input (nesting deeper than its
// stack limit, memory exhaustion); here every such failure is simply text
// that does not parse, so no caller can be ended by what it was sent.
#pragma once

#include <json/json.h>

#include <string>

// Parses text into root. False, with root left null, when the text is not
// JSON or the reader gave up on it. allowTrailingCommas accepts "[1,]".
bool ParseJsonText(const std::string& text, Json::Value& root, bool allowTrailingCommas = false);
