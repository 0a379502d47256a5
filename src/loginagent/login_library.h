// The partner's login library KDSDK2 as the agent uses it: loaded by full
// path from the agent's own folder, its five entry points looked up by name.
#pragma once

#include <windows.h>

#include <string>

typedef void(WINAPI* KdsdkCallback)(void* data);
typedef int(WINAPI* KdsdkInitFn)(const char* configuration, KdsdkCallback, KdsdkCallback);
typedef int(WINAPI* KdsdkCloseFn)();
typedef int(WINAPI* KdsdkGetLoginStatusFn)(char* buffer, int size);
typedef int(WINAPI* KdsdkLoginFn)(HWND parent);
typedef int(WINAPI* KdsdkLogoutFn)();

// The loaded library; every entry point is null when it is missing (or the
// library could not be loaded).
struct LoginLibrary {
    HMODULE module = nullptr;
    KdsdkInitFn Init = nullptr;
    KdsdkCloseFn Close = nullptr;
    KdsdkGetLoginStatusFn GetLoginStatus = nullptr;
    KdsdkLoginFn Login = nullptr;
    KdsdkLogoutFn Logout = nullptr;
};

// Loads "KDSDK2.dll" from `folder` (a Windows folder path without the
// trailing backslash) and looks up KDSDK_VidClose, KDSDK_VidInit,
// KDSDK_VidGetLoginStatus, KDSDK_VidLogin and KDSDK_VidLogout, in this order.
LoginLibrary LoadLoginLibrary(const std::wstring& folder);

// The callback handed to the library for both of its callbacks: nothing to do.
void WINAPI NullCallback(void* data);

// Calls KDSDK_VidInit with `configuration` (UTF-8 JSON) and NullCallback
// twice; nothing without the entry point. The library's answer is not used.
void InitLoginLibrary(const LoginLibrary& library, const std::string& configuration);

// Unloads the library; the entry points become null.
void UnloadLoginLibrary(LoginLibrary& library);
