/*
 * Reads and writes the small text files that carry the scripted answers, the login state, the call
 * log and the deployment settings. Every path goes through Folder, which creates the shared
 * directory when it is absent. Every INI file is parsed by ReadSection, so an absent file or key
 * reads as empty and the readers fall back to their defaults.
 */
#include "standin_files.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <windows.h>

namespace kdsdk2 {
namespace {

std::string Folder() {
    std::string folder = win32::StandinRoot() + "/kdsdk2";
    // Called on every access; when the directory already exists, the create call fails and the
    // path is still returned.
    CreateDirectoryW(win32::ToWindowsPath(folder).c_str(), nullptr);
    return folder;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The keys of one section of a UTF-8 INI file.
std::map<std::string, std::string> ReadSection(const std::string& path,
                                               const std::string& section) {
    std::map<std::string, std::string> values;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        // Lines are trimmed first, so indented comments and headers still count; keys before any
        // section header are ignored, and a repeated key keeps its last value.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        size_t equals = line.find('=');
        if (inSection && equals != std::string::npos) {
            values[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
        }
    }
    return values;
}

std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ReadDeployment), &info) == 0 || !info.dli_fname) {
        return ".";
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

Script ReadScript() {
    Script script;
    auto values = ReadSection(Folder() + "/script.ini", "Answer");
    script.login = values["Login"];
    // Absent keys read as empty through operator[], so Account keeps its default, TokenBytes stays
    // -1 and both results become 0; a non-numeric TokenBytes gives 0 and cuts tokens to nothing.
    if (!values["Account"].empty()) script.account = values["Account"];
    script.failStatus = values["Status"] == "fail";
    script.holdStatus = values["Status"] == "hold";
    script.holdLogout = values["Logout"] == "hold";
    if (!values["TokenBytes"].empty()) script.tokenBytes = std::atoi(values["TokenBytes"].c_str());
    script.logoutResult = std::atoi(values["LogoutResult"].c_str());
    script.closeResult = std::atoi(values["CloseResult"].c_str());
    script.snapshot = values["Snapshot"];
    return script;
}

std::string SessionAccount() {
    return ReadSection(Folder() + "/session.ini", "Session")["Account"];
}

bool WriteSession(const std::string& accountUtf8) {
    const std::string path = Folder() + "/session.ini";
    {
        // The text is written in full under a temporary name and only then renamed over
        // session.ini; a failed flush or rename returns false, and the login then answers 1.
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out << "[Session]\nAccount=" << accountUtf8 << "\n";
        if (!out.flush()) return false;
    }
    return std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

void RemoveSession() { std::remove((Folder() + "/session.ini").c_str()); }

void RecordCall(const std::string& line) {
    static std::mutex lock;
    // The lock orders only the threads of this process; each line is appended by reopening the
    // file.
    std::lock_guard<std::mutex> guard(lock);
    std::ofstream out(Folder() + "/calls.log", std::ios::binary | std::ios::app);
    out << line << '\n';
}

Deployment ReadDeployment() {
    std::string path;
    if (const char* env = std::getenv("FOLIOKA_DEPLOY_INI"); env && *env) {
        // A value that starts with '/' is used as a POSIX path; any other value is taken as a
        // Windows path in UTF-8 and converted.
        path = env[0] == '/' ? env : win32::ToPosixPath(win32::FromUtf8(env));
    } else {
        path = LibraryFolder() + "/deploy.ini";
    }
    auto login = ReadSection(path, "Login");
    Deployment deployment;
    deployment.appId = login["AppId"];
    deployment.appKey = login["AppKey"];
    deployment.mchId = login["MchId"];
    deployment.tokenSecret = ReadSection(path, "PartnerLogin")["TokenSecret"];
    return deployment;
}

}  // namespace kdsdk2
