// The engine's entry into the web-process extension. Compiled into the
// extension library itself (the engine looks the symbol up there).
#include "src/renderer/renderer_internal.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* userData) {
    cefimpl::renderer::Initialize(extension, userData);
}
