// Reading the reply of the upgrade check: the offered version against the
// program's own, and whether the offered package already lies in the
// temporary folder with the announced MD5.
#include <windows.h>

#include <string>

#include "file_utils.h"
#include "md5.h"
#include "network_interface.h"
#include "path_utils.h"
#include "result_codes.h"
#include "text_convert.h"

namespace QVRS {

namespace {

// UpgradeInfo::state of a package that is already present and intact.
constexpr int kPackagePresent = 5;

}  // namespace

void CNetworkInterface::SetProgramVersion(DWORD high, DWORD low) {
    m_programVersionSet = true;
    m_programHigh = high;
    m_programLow = low;
}

bool CNetworkInterface::ProgramVersion(DWORD& high, DWORD& low) const {
    if (m_programVersionSet) {
        high = m_programHigh;
        low = m_programLow;
        return true;
    }
    DWORD fileHigh = 0;
    DWORD fileLow = 0;
    if (!GetFileVersionNumbers(GetModulePath(), fileHigh, fileLow)) return false;
    high = fileHigh;
    low = fileLow;
    return true;
}

int CNetworkInterface::HandleUpgradeReply(const std::shared_ptr<IUser>& user,
                                          const Exchange& exchange) {
    // Every key is optional; a missing one keeps the record's start value.
    UpgradeInfo info;
    const ApiResponse& reply = exchange.reply;
    reply.GetInt("major_ver", info.major_ver);
    reply.GetInt("minor_ver", info.minor_ver);
    reply.GetString("url", info.url);
    reply.GetString("md5", info.md5);
    reply.GetString("desc", info.desc);
    reply.GetInt("force", info.force);
    reply.GetInt("bits", info.bits);

    // An unreadable own version keeps all bits set, so nothing is newer.
    DWORD high = 0xFFFFFFFFu;
    DWORD low = 0xFFFFFFFFu;
    ProgramVersion(high, low);
    const DWORD major = static_cast<DWORD>(info.major_ver);
    const DWORD minor = static_cast<DWORD>(info.minor_ver);
    if (!(major > high || (major == high && minor > low))) {
        user->SetUpgradeInfo(info);
        return kResultOk;
    }

    // Only a digest of 32 hexadecimal digits names the package's file, so
    // no reply can steer that path; a malformed one never matches a file.
    const std::wstring temp = GetTempFolder();
    if (Korvix::IsMd5Hex(info.md5) && !temp.empty()) {
        info.package_path = temp + Korvix::NarrowToWide(info.md5) + L".tmp";
        if (Korvix::FileMatchesMd5(info.package_path, info.md5)) info.state = kPackagePresent;
    }
    info.newer = 1;
    user->SetUpgradeInfo(info);
    return info.state == kPackagePresent ? kResultPackageDownloaded : kResultUpdateAvailable;
}

}  // namespace QVRS
