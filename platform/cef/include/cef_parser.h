// JSON text to values and back.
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
