// Deployment settings: the service hosts, keys and identifiers that differ
// between deployments. They live in "deploy.ini" beside the programs (or in
// the file FOLIOKA_DEPLOY_INI names) and are read once per process.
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

    std::string paramKey;            // 16 characters, the AES-128 parameter key
    std::string databasePassphrase;  // 17 characters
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

// Reads one deployment file. False when the file is missing or a key or
// identifier is malformed (wrong length, a zero scramble byte); `out` is then
// left with whatever could be read.
bool LoadDeploySettings(const std::wstring& iniPath, DeploySettings* out);

// The path the programs read: FOLIOKA_DEPLOY_INI when set (a Windows path, or
// a POSIX path starting with "/"), else "deploy.ini" in the program folder.
std::wstring DeploySettingsPath();
// The same for code that lives in a library: FOLIOKA_DEPLOY_INI when set,
// else "deploy.ini" in `folder` (the library's folder, no trailing slash).
std::wstring DeploySettingsPathIn(const std::wstring& folder);

// The process's settings, read on first use. A missing or malformed file
// leaves every field empty, so the features that need them fail visibly.
const DeploySettings& GetDeploySettings();
