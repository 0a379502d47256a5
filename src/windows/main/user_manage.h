// The user manager of the main window: the user object the request engine
// hands out, and the queue that counts the downloads in flight.
#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "korvix_lock.h"
#include "user.h"

class CUserManage {
public:
    CUserManage() = default;
    ~CUserManage() = default;
    CUserManage(const CUserManage&) = delete;
    CUserManage& operator=(const CUserManage&) = delete;

    // A copy of the user pointer (empty until the engine handed it over).
    std::shared_ptr<QVRS::IUser> GetIUser() const;
    // Keeps the user and hands it the channel (read first when unknown).
    void SetIUser(std::shared_ptr<QVRS::IUser> user);

    void PushPendingDownload(const QVRS::PendingDownload& download);
    // The oldest entry, removed; false (out unchanged) when there is none.
    bool PopPendingDownload(QVRS::PendingDownload& out);
    // Removes the entry of that file id; false when there is none.
    bool RemovePendingDownload(int fileId);
    int GetPendingDownloadCount();
    void ClearPendingDownloads();

    // The local logout: the signed-in copy and flag cleared, the user's
    // token and record emptied, [UserInfo] reset, the queue emptied.
    void Logout();

private:
    std::deque<QVRS::PendingDownload> m_pending;
    CQZLock m_lock;
    // Written by the request thread once at its start, read by every
    // thread: kept behind an atomic shared pointer.
    std::atomic<std::shared_ptr<QVRS::IUser>> m_user;
};
