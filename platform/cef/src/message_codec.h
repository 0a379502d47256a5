// Process messages as GVariants for the engine's user messages, with every
// argument's type kept: "(ayiv)" = name, browser identifier, arguments; each
// value a tagged "(yv)". Texts (the name, strings, dictionary keys) are
// UTF-8 byte arrays with their length, so they may hold U+0000.
#pragma once

#include <glib.h>

#include "include/cef_process_message.h"

namespace cefimpl {

// A floating GVariant of the message.
GVariant* EncodeMessage(CefRefPtr<CefProcessMessage> message, int browserId);
// Null when the variant is not a message of this form.
CefRefPtr<CefProcessMessage> DecodeMessage(GVariant* parameters, int* browserId);

}  // namespace cefimpl
