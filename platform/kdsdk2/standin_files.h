// The stand-in's files. Everything lives in "kdsdk2" under the stand-in root
// (WIN32_STANDIN_ROOT), so cooperating processes share it and every test has
// its own:
//   script.ini   the scripted answer (tests), read at every call:
//                [Answer]
//                Login=accept|cancel|hang   what KDSDK_VidLogin does; without
//                                            it the login window is shown
//                Account=<name>              the account "accept" signs in
//                Status=fail                 KDSDK_VidGetLoginStatus fails
//                Login=hold, Status=hold,    the call records "<call> held"
//                Logout=hold                 and waits until the script no
//                                            longer says hold, then answers
//                                            by the script as it is then
//                TokenBytes=<n>              tokens are cut to n bytes
//                LogoutResult=<n>            what KDSDK_VidLogout returns
//                CloseResult=<n>             what KDSDK_VidClose returns
//                Snapshot=<POSIX path>       the login window writes a PNG of
//                                            itself there, then cancels
//   session.ini  the login state: [Session] Account=<name>; it lasts across
//                processes until a logout removes it
//   calls.log    one line per call: "<call> <result>" ("load" when a
//                process loads the library)
// The deployment file (FOLIOKA_DEPLOY_INI, else "deploy.ini" beside the
// library) gives the application identifiers that initialisation checks and
// the partner secret that signs tokens.
#pragma once

#include <string>

namespace kdsdk2 {

struct Script {
    std::string login;  // "accept", "cancel", "hang", "hold" or empty (the window)
    std::string account = "kd-user";
    bool failStatus = false;
    bool holdStatus = false;
    bool holdLogout = false;
    int tokenBytes = -1;  // -1: whole tokens
    int logoutResult = 0;
    int closeResult = 0;
    std::string snapshot;
};

Script ReadScript();

// The signed-in account; empty when nobody is signed in.
std::string SessionAccount();
bool WriteSession(const std::string& accountUtf8);
void RemoveSession();

void RecordCall(const std::string& line);

struct Deployment {
    std::string appId;
    std::string appKey;
    std::string mchId;
    std::string tokenSecret;
};
Deployment ReadDeployment();

}  // namespace kdsdk2
