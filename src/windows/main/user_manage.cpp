/*
 * Keeps the signed-in user object and a first-in, first-out queue of pending downloads. The user
 * pointer goes through its own load and store without m_lock. Every queue operation holds m_lock
 * through QueueLock. Logout empties the user, the stored sign-in fields and the queue.
 */
#include "user_manage.h"

#include "app_globals.h"
#include "scrambled_ini_file.h"

namespace {

// Holds the user manager's lock for a scope.
class QueueLock {
public:
    // Locks on construction and unlocks on destruction, so every return path releases the lock;
    // copying is deleted so it is never unlocked twice.
    explicit QueueLock(CQZLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~QueueLock() { m_lock.Unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    CQZLock& m_lock;
};

}  // namespace

std::shared_ptr<QVRS::IUser> CUserManage::GetIUser() const { return m_user.load(); }

void CUserManage::SetIUser(std::shared_ptr<QVRS::IUser> user) {
    m_user.store(user);
    // A null user is still stored, which clears the current one; only a real user is given the
    // channel.
    if (!user) return;
    CAppGlobals& globals = AppGlobals();
    // The channel is read only while the globals hold none, then reused for later users.
    if (globals.GetChannel().empty()) globals.ReadChannel();
    user->SetChannel(globals.GetChannel());
}

void CUserManage::PushPendingDownload(const QVRS::PendingDownload& download) {
    QueueLock lock(m_lock);
    m_pending.push_back(download);
}

bool CUserManage::PopPendingDownload(QVRS::PendingDownload& out) {
    QueueLock lock(m_lock);
    if (m_pending.empty()) return false;
    out = m_pending.front();
    m_pending.pop_front();
    return true;
}

// Removes only the first entry with that id; returns false when none matches.
bool CUserManage::RemovePendingDownload(int fileId) {
    QueueLock lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->file_id == fileId) {
            m_pending.erase(it);
            return true;
        }
    }
    return false;
}

int CUserManage::GetPendingDownloadCount() {
    QueueLock lock(m_lock);
    return static_cast<int>(m_pending.size());
}

void CUserManage::ClearPendingDownloads() {
    QueueLock lock(m_lock);
    m_pending.clear();
}

void CUserManage::Logout() {
    CAppGlobals& globals = AppGlobals();
    globals.ClearUserCopy();
    // The user object stays but loses its token and record, so anyone holding the shared pointer
    // sees them emptied.
    if (std::shared_ptr<QVRS::IUser> user = GetIUser()) {
        user->SetAccessToken("");
        user->SetUserRecord(QVRS::UserRecord());
    }
    const std::wstring settings = globals.GetConfigPath();
    const wchar_t* section = L"UserInfo";
    // The stored sign-in fields are blanked or set to "0" in the settings file.
    ScrambledIniFile::WriteConfigString(section, L"userlist", L"", settings);
    ScrambledIniFile::WriteConfigString(section, L"nRemember", L"0", settings);
    ScrambledIniFile::WriteConfigString(section, L"bvip", L"0", settings);
    ScrambledIniFile::WriteConfigString(section, L"response_time", L"0", settings);
    ScrambledIniFile::WriteConfigString(section, L"token_access", L"", settings);
    globals.SetSignedIn(0);
    ClearPendingDownloads();
}
