// Process messages with every argument's type kept, as GVariants of the form
// "(ayv)" (name, the arguments as an "av"; each value a tagged "(yv)") for the engine's
// user messages, or as plain bytes for a channel of our own (message_bytes.cpp).
// Texts (the name, strings, dictionary keys) carry their length, so they may
// hold U+0000. No browser is named inside: the path a message arrives on says
// which browser it belongs to.
#pragma once

#include <glib.h>

#include <string>

#include "include/cef_process_message.h"

namespace cefimpl {

namespace message_tag {
// The kind of each value, as both forms tag it.
enum Tag : unsigned char {
    kNull = 0,
    kBool,
    kInt,
    kDouble,
    kString,
    kBinary,
    kDictionary,
    kList,
};
}  // namespace message_tag

// A floating GVariant of the message.
GVariant* EncodeMessage(CefRefPtr<CefProcessMessage> message);
// Null when the variant is not a message of this form.
CefRefPtr<CefProcessMessage> DecodeMessage(GVariant* parameters);

// The message as bytes, and back; null when the bytes are not a message
// (any bytes may be given).
std::string EncodeMessageBytes(CefRefPtr<CefProcessMessage> message);
CefRefPtr<CefProcessMessage> DecodeMessageBytes(const void* data, size_t size);

}  // namespace cefimpl
