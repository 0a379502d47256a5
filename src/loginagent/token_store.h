// The partner token in the settings file ("config.dpt" in the agent's own
// folder), [Set] "KDToken", written through the settings-file routines and
// their named lock, which the main program shares.
#pragma once

#include <string>

// Shortest token the agent hands on; shorter ones are not real tokens.
inline constexpr size_t kMinimumTokenBytes = 10;

// Path of "config.dpt" in the agent's folder.
std::wstring AgentSettingsPath();

// Writes the token (narrow text in the system code page) and reads it back.
// True only when the file now holds exactly this token; a token shorter than
// kMinimumTokenBytes is never written.
bool SaveToken(const std::string& token);

// Empties the stored token: before a login, so that only a token this run
// wrote can be found after it, and at a logout. True when no token is left.
bool ClearStaleToken();
