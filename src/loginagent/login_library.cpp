/*
 * Loads the login library by full path from a folder, resolves its five exports into a
 * LoginLibrary and unloads it again. A failed load or a missing export leaves null members;
 * InitLoginLibrary skips a null Init, and the agent checks Login, Logout and Close before calling
 * them.
 */
#include "login_library.h"

namespace {

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

LoginLibrary LoadLoginLibrary(const std::wstring& folder) {
    LoginLibrary library;
    // By full path: a library of that name elsewhere in the search order
    // (the current folder among them) is never picked up.
    library.module = LoadLibraryW((folder + L"\\KDSDK2.dll").c_str());
    if (!library.module) return library;
    library.Close = Entry<KdsdkCloseFn>(library.module, "KDSDK_VidClose");
    library.Init = Entry<KdsdkInitFn>(library.module, "KDSDK_VidInit");
    library.GetLoginStatus =
        Entry<KdsdkGetLoginStatusFn>(library.module, "KDSDK_VidGetLoginStatus");
    library.Login = Entry<KdsdkLoginFn>(library.module, "KDSDK_VidLogin");
    library.Logout = Entry<KdsdkLogoutFn>(library.module, "KDSDK_VidLogout");
    return library;
}

// Passed as both of the library's callbacks at Init, so its notifications are ignored.
void WINAPI NullCallback(void*) {}

void InitLoginLibrary(const LoginLibrary& library, const std::string& configuration) {
    if (library.Init) library.Init(configuration.c_str(), NullCallback, NullCallback);
}

void UnloadLoginLibrary(LoginLibrary& library) {
    if (library.module) FreeLibrary(library.module);
    // Resetting to a default LoginLibrary clears the handle and every entry point, so no pointer
    // into the freed module remains.
    library = LoginLibrary();
}
