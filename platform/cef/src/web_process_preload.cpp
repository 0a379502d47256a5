// Builds with the address sanitizer: the engine's web process loads our
// extension, which is built with the sanitizer too, and the sanitizer's
// runtime only works as the first library of a process. The engine starts
// its helper processes through GLib's subprocess launcher; this process
// takes the launcher's spawn call and gives the web process the runtime it
// runs with itself as its preload (without the leak check at its exit).
// The engine's other helper processes and every other program keep their
// environment. Other builds leave the launcher alone.
#include "src/runtime_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>
#include <string>

extern "C" void __asan_init();

namespace {

using SpawnFunction = GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**);

// The runtime's own file, as the loader found it for this process. Never
// destroyed: the display thread may still start a web process while the
// program's exit runs the destructors of such objects.
const std::string& SanitizerRuntime() {
    static const std::string* path = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&__asan_init), &info) == 0 || !info.dli_fname)
            return new std::string();
        return new std::string(info.dli_fname);
    }();
    return *path;
}

bool IsWebProcess(const gchar* program) {
    if (!program) return false;
    const char* name = std::strrchr(program, '/');
    return std::strcmp(name ? name + 1 : program, "WebKitWebProcess") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) GSubprocess* g_subprocess_launcher_spawnv(
    GSubprocessLauncher* launcher, const gchar* const* argv, GError** error) {
    static const auto next =
        reinterpret_cast<SpawnFunction>(::dlsym(RTLD_NEXT, "g_subprocess_launcher_spawnv"));
    if (!next) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "no subprocess launcher");
        return nullptr;
    }
    if (argv && IsWebProcess(argv[0]) && !SanitizerRuntime().empty()) {
        std::string preload = SanitizerRuntime();
        if (const gchar* earlier = g_subprocess_launcher_getenv(launcher, "LD_PRELOAD");
            earlier && *earlier)
            preload += std::string(" ") + earlier;
        g_subprocess_launcher_setenv(launcher, "LD_PRELOAD", preload.c_str(), TRUE);
        // No leak check at its exit: the engine's own one-time allocations
        // fill its heap, and the scan outlasts the few seconds the engine
        // gives a web process to end once its browser process is gone.
        std::string options = "detect_leaks=0";
        if (const gchar* earlier = g_subprocess_launcher_getenv(launcher, "ASAN_OPTIONS");
            earlier && *earlier)
            options = std::string(earlier) + ":" + options;
        g_subprocess_launcher_setenv(launcher, "ASAN_OPTIONS", options.c_str(), TRUE);
    }
    return next(launcher, argv, error);
}

namespace cefimpl {
void PrepareWebProcessLaunch() { SanitizerRuntime(); }
}  // namespace cefimpl

#else

namespace cefimpl {
void PrepareWebProcessLaunch() {}
}  // namespace cefimpl

#endif
