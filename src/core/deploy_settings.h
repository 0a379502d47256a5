// Deployment settings: the service hosts, keys and identifiers that differ
// between deployments. They live in "deploy.ini" beside the programs (or in
// the file FOLIOKA_DEPLOY_INI names) and are read once per process.
//
// Every field but the CA file is required. A missing or malformed file is
// never replaced by defaults: the process's settings are then all empty, so
// everything that needs a key refuses to work (the settings file is neither
// read nor written, the download-record database is not opened), and the
// program's start-up stops with a message that names the file and the field
// (RequireDeploySettings).
#pragma once

#include <windows.h>

#include <array>
#include <string>

struct DeploySettings {
    // scheme://host[:port] of each service role, without a trailing slash.
    std::wstring apiHost;
    std::wstring pagesHost;
    std::wstring catalogueHost;
    std::wstring caFile;  // extra CA file for TLS; empty: the system's store

    std::string paramKey;            // 16 printable ASCII characters, the AES-128 parameter key
    std::string databasePassphrase;  // 17 printable ASCII characters
    // Settings-file scramble keys by file extension ("map", "dpt", "udl").
    std::array<BYTE, 4> scrambleKeyMap{};
    std::array<BYTE, 4> scrambleKeyDpt{};
    std::array<BYTE, 4> scrambleKeyUdl{};

    // Statistics event identifiers: 36-character GUID texts.
    std::wstring startEvent;
    std::wstring loginEvent;
    std::wstring uninstallEvent;
    std::wstring installationEvent;

    // Partner login library configuration.
    std::string loginAppId;
    std::string loginAppKey;
    std::string loginMchId;

    // Two public host names whose resolution shows the internet is reachable.
    std::string reachabilityHost1;
    std::string reachabilityHost2;
};

// Why a deployment file was refused.
struct DeploySettingsError {
    std::wstring file;     // the path that was read
    std::wstring field;    // "[Section] Key"; empty when the file itself is missing
    std::wstring problem;  // what is wrong, for the person who installs the program
};

// Reads and checks one deployment file. False when the file is missing or a
// field is missing or malformed; `error` (when given) then names the file and
// the first such field, and `out` holds whatever could be read.
bool LoadDeploySettings(const std::wstring& iniPath, DeploySettings* out,
                        DeploySettingsError* error = nullptr);

// The path the programs read: FOLIOKA_DEPLOY_INI when set (a Windows path, or
// a POSIX path starting with "/"), else "deploy.ini" in the program folder.
std::wstring DeploySettingsPath();
// The same for code that lives in a library: FOLIOKA_DEPLOY_INI when set,
// else "deploy.ini" in `folder` (the library's folder, no trailing slash).
std::wstring DeploySettingsPathIn(const std::wstring& folder);

// The process's settings, read on first use; all fields empty when the file
// was refused.
const DeploySettings& GetDeploySettings();
// Why the process's settings were refused; null when they are valid.
const DeploySettingsError* GetDeploySettingsError();

// The text shown when a deployment file is refused: the file, the field and
// the problem.
std::wstring DeploySettingsErrorMessage(const DeploySettingsError& error);

// The exit code of a start-up stopped by a refused deployment file.
constexpr UINT kDeploySettingsExitCode = 1;

// Program start-up: returns when the process's settings are valid. Otherwise
// shows the message (MessageBoxW, which without a display goes to standard
// error) and ends the process with kDeploySettingsExitCode.
void RequireDeploySettings();
