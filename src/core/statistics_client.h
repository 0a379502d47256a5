// The client of the statistics library "Tallyo.dll": loads it from the
// program folder, creates one statistics handle for the application and
// channel, sends events and takes the library's two callbacks, which record
// the installation state in the program's uninstall key.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "korvix_lock.h"

// What the client hands to the library's create call.
struct StatisticsInitParams {
    const char* appId = nullptr;    // null: "QVRSWorkKD"
    const char* channel = nullptr;  // null: "default"
    int value3 = 0;                 // handed on unchanged
    int value4 = 0;                 // handed on unchanged; 0 means 5
};

class StatisticsClient : public Korvix::CLock {
public:
    // Callbacks the library calls (the callee cleans the stack).
    typedef int(__stdcall* EventCallback)(LPCWSTR eventId, int, int);
    typedef int(__stdcall* EventResultCallback)(int flag, LPCWSTR eventId, int, int);
    // The library's entry points (the caller cleans the stack).
    typedef void*(__cdecl* CreateTallyoProc)(const char* appId, const char* channel, int, int,
                                             EventCallback, EventResultCallback, void* context);
    typedef int(__cdecl* AddTallyoInfoProc)(void* handle, LPCWSTR eventId, LPCWSTR text);
    typedef void(__cdecl* DeleteTallyoProc)(void* handle);

    using SleepFunction = std::function<void(DWORD milliseconds)>;

    // The process's one client, built on first use.
    static StatisticsClient& GetInstance();

    // A client of "Tallyo.dll" in the program folder.
    StatisticsClient();
    // A client of "Tallyo.dll" in `libraryFolder` (a Windows folder, with or
    // without a trailing backslash) that waits between load attempts with
    // `sleep`.
    StatisticsClient(std::wstring libraryFolder, SleepFunction sleep);
    ~StatisticsClient() override;

    StatisticsClient(const StatisticsClient&) = delete;
    StatisticsClient& operator=(const StatisticsClient&) = delete;

    // Loads the library (up to 10 attempts, 500 ms apart, while the file is
    // locked by someone else), resolves its entry points and creates the
    // handle. Null params: "QVRSWorkKD", "default", 0, 5. True when a handle
    // exists; a second call keeps the handle it already has.
    bool Init(const StatisticsInitParams* params);
    // Sends one event; the library's result, or 0 without a handle.
    int AddInfo(LPCWSTR eventId, LPCWSTR text);
    // Deletes the handle and forgets the entry points; later sends return 0.
    void Shutdown();

    // For the installation event (compared without case) these write
    // "InstallStat" = 1, and 2 for a result with a non-zero flag, into the
    // program's uninstall key. Both return 1.
    static int __stdcall OnEventCallback(LPCWSTR eventId, int, int);
    static int __stdcall OnEventResultCallback(int flag, LPCWSTR eventId, int, int);

private:
    static void WriteInstallStat(DWORD value);

    CreateTallyoProc m_pfnCreate = nullptr;
    AddTallyoInfoProc m_pfnAddInfo = nullptr;
    DeleteTallyoProc m_pfnDelete = nullptr;
    void* m_hStat = nullptr;  // null: none

    std::wstring m_libraryPath;  // full path of "Tallyo.dll"
    SleepFunction m_sleep;
};
