// The login state as the library reports it: a status text whose member
// "loginInfo" holds "loginstatus" and "token".
#pragma once

#include <string>

#include "login_library.h"

// The size of the buffer the library writes its status text into.
inline constexpr int kLoginStatusBufferSize = 1024;

// Reads a status text. True (with the token, narrow text as the library gave
// it) when "loginInfo" is an object whose "loginstatus" is boolean true, a
// non-zero number or the text "true" in any letter case, and whose "token" is
// a string. Anything else, text that is not JSON included, is not signed in.
bool ParseLoginStatus(const std::string& statusText, std::string* token);

enum class LoginStatus {
    SignedIn,     // the token is filled
    SignedOut,    // the library answered: nobody is signed in
    QueryFailed,  // no entry point, or the library reported a failure
};

// Asks the library once. The buffer is cleared first and always ends with a
// zero byte before it is read, whatever the library left in it.
LoginStatus QueryLoginStatus(const LoginLibrary& library, std::string* token);
