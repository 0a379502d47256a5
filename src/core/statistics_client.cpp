/*
 * Loads the statistics library, creates one handle through its create export and passes two static
 * callbacks with the client as context. Init, AddInfo and Shutdown each take the client's own
 * lock, so a send never meets a half-built or deleted handle. Shutdown forgets the entry points
 * but does not unload the module, so a later Init loads and resolves it again and makes a new
 * handle. The callbacks use no member: they compare the event with the deploy settings and write
 * the install state to the registry.
 */
#include "statistics_client.h"

#include <utility>

#include "deploy_settings.h"
#include "path_utils.h"
#include "registry_key.h"

namespace {

const char kDefaultAppId[] = "QVRSWorkKD";
const char kFallbackChannel[] = "default";
const int kDefaultValue4 = 5;

const int kLoadAttempts = 10;
const DWORD kLoadRetryDelayMs = 500;

const WCHAR kProductUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846";
const WCHAR kInstallStatValue[] = L"InstallStat";

bool IsInstallationEvent(LPCWSTR eventId) {
    // An empty installation event in the settings matches nothing, so the callbacks then never
    // write.
    const std::wstring& installation = GetDeploySettings().installationEvent;
    return eventId && !installation.empty() && _wcsicmp(eventId, installation.c_str()) == 0;
}

// An export as the function type it has.
template <class Function>
Function Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

std::wstring LibraryPathIn(std::wstring folder) {
    // Example: "C:\App" becomes "C:\App\Tallyo.dll", "C:\App\" keeps its single separator, and an
    // empty folder gives the bare file name.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + L"Tallyo.dll";
}

}  // namespace

StatisticsClient& StatisticsClient::GetInstance() {
    static StatisticsClient instance;
    return instance;
}

StatisticsClient::StatisticsClient()
    : StatisticsClient(GetModuleFolder(), [](DWORD milliseconds) { ::Sleep(milliseconds); }) {}

StatisticsClient::StatisticsClient(std::wstring libraryFolder, SleepFunction sleep)
    : m_libraryPath(LibraryPathIn(std::move(libraryFolder))), m_sleep(std::move(sleep)) {}

StatisticsClient::~StatisticsClient() { Shutdown(); }

bool StatisticsClient::Init(const StatisticsInitParams* params) {
    Korvix::CAutoLock guard(this);
    // An existing handle means the library is already loaded and resolved; the params of this call
    // are then ignored.
    if (m_hStat) return true;

    // The library is never unloaded: the handle and the callbacks it keeps
    // live as long as the process.
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        HMODULE module = ::LoadLibraryW(m_libraryPath.c_str());
        if (module) {
            m_pfnCreate = Resolve<CreateTallyoProc>(module, "CreateTallyo");
            m_pfnAddInfo = Resolve<AddTallyoInfoProc>(module, "AddTallyoInfo");
            m_pfnDelete = Resolve<DeleteTallyoProc>(module, "DeleteTallyo");
            break;
        }
        // Someone else holds the file (an installer or updater writing it):
        // wait and try again. Any other failure will not go away.
        if (::GetLastError() != ERROR_SHARING_VIOLATION) break;
        if (m_sleep) m_sleep(kLoadRetryDelayMs);
    }

    // A loaded library without the create export leaves no handle, so Init returns false and
    // AddInfo keeps returning 0.
    if (m_pfnCreate) {
        const char* appId = kDefaultAppId;
        const char* channel = kFallbackChannel;
        int value3 = 0;
        int value4 = kDefaultValue4;
        if (params) {
            if (params->appId) appId = params->appId;
            if (params->channel) channel = params->channel;
            value3 = params->value3;
            // value3 is taken as given even when 0, while a value4 of 0 falls back to 5.
            if (params->value4 != 0) value4 = params->value4;
        }
        m_hStat = m_pfnCreate(appId, channel, value3, value4, &StatisticsClient::OnEventCallback,
                              &StatisticsClient::OnEventResultCallback, this);
    }
    return m_hStat != nullptr;
}

int StatisticsClient::AddInfo(LPCWSTR eventId, LPCWSTR text) {
    Korvix::CAutoLock guard(this);
    if (!m_hStat || !m_pfnAddInfo) return 0;
    return m_pfnAddInfo(m_hStat, eventId, text);
}

void StatisticsClient::Shutdown() {
    Korvix::CAutoLock guard(this);
    // The pointers are cleared even without a delete export, so AddInfo returns 0 from here on.
    if (m_hStat && m_pfnDelete) m_pfnDelete(m_hStat);
    m_hStat = nullptr;
    m_pfnCreate = nullptr;
    m_pfnAddInfo = nullptr;
    m_pfnDelete = nullptr;
}

void StatisticsClient::WriteInstallStat(DWORD value) {
    Korvix::RegistryKey key(HKEY_LOCAL_MACHINE, kProductUninstallKey);
    if (key.Open(Korvix::RegistryKey::kRead | Korvix::RegistryKey::kWrite |
                 Korvix::RegistryKey::kCreate)) {
        ::RegSetValueExW(key.GetHandle(), kInstallStatValue, 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // Close runs whether or not Open succeeded, and a failed write to the machine-wide key is not
    // reported.
    key.Close();
}

int __stdcall StatisticsClient::OnEventCallback(LPCWSTR eventId, int, int) {
    if (IsInstallationEvent(eventId)) WriteInstallStat(1);
    return 1;
}

int __stdcall StatisticsClient::OnEventResultCallback(int flag, LPCWSTR eventId, int, int) {
    if (flag != 0 && IsInstallationEvent(eventId)) WriteInstallStat(2);
    return 1;
}
