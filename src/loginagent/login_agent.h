// The login agent: one run per start, one switch, the outcome as exit code.
//   "-l"   interactive login over the main window
//   "-ll"  interactive login over the editor window of the main window's
//          title (or over nothing)
//   "-s"   silent refresh: the token of an existing login, no window
//   "-o"   logout
//   "-c"   close the library
// Switches compare without regard to case. Exit codes: 1 success (for "-l",
// "-ll" and "-s": a token of at least 10 bytes is now in the settings file);
// "-l"/"-ll" -1 without a login, "-s" 0 without one; -1 when "-l", "-ll" or
// "-s" finds no main window; "-o" the library's logout result; "-c" 1 when
// the library closed with 0, else 0; -1 for a missing entry point of "-o"
// and "-c", and for an unknown switch or none (the library is not loaded).
// Before a login the agent empties a token an earlier run left, so a failed
// run never leaves an old token for the main program to take as new; a
// logout empties it too (also without the library), so no token outlives
// its login.
#pragma once

#include <string>
#include <vector>

inline constexpr wchar_t kMainWindowClass[] = L"QvrsWorkFrameWndClassKD";
inline constexpr wchar_t kMainWindowTitle[] = L"Folioka办公(Kedo)";
inline constexpr wchar_t kEditorWindowClass[] = L"CQVRSpdfEditorMainFrame";

// `arguments` is the command line split into words, the program path first.
int LoginAgentMain(const std::vector<std::wstring>& arguments);
