// Addresses taken apart, and JSON text to values and back.
#pragma once

#include "cef_base.h"
#include "cef_values.h"

// Null when the text is not valid JSON.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options);
// Like CefParseJSON; on failure the error code (non-zero) and message are set.
CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               int& error_code_out, CefString& error_msg_out);
// Empty on failure (an invalid value, or binary without the omit option).
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options);

// The parts of an address, as CefParseURL finds them.
struct CefURLParts {
    CefString spec;      // the address as given
    CefString scheme;    // lower case, without the ":"
    CefString username;  // the user information before "@", split at the first ":"
    CefString password;
    CefString host;      // lower case; an IPv6 address keeps its brackets
    CefString port;      // decimal; empty when it is the scheme's default
    CefString path;      // as written, escapes kept
    CefString query;     // without the "?"
    CefString fragment;  // without the "#"
};

// Takes an address apart the way the engine reads it: for the schemes http,
// https, ws, wss, ftp and file a backslash counts as a slash, and for all of
// them but file any number of slashes may come before the host. False when
// there is no scheme, when the port is not a number up to 65535, or when a
// web address (all those schemes but file) has no host.
bool CefParseURL(const CefString& url, CefURLParts& parts);

// Every "%XX" escape decoded; the bytes are read as UTF-8. A "%" that does
// not start an escape stays as it is.
CefString CefURIDecode(const CefString& text);
