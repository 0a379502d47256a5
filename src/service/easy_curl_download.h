// One file download over the run-time loaded libcurl. The data goes into a
// temporary file beside the target; only a complete transfer (2xx status,
// every announced byte received, the file flushed and closed) is moved onto
// the final name, so a failed or interrupted download never leaves a
// truncated file under that name.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "curl_api.h"
#include "korvix/korvix_thread.h"
#include "partial_file.h"

// A logged address with every query value and any user information replaced
// by "***", so tokens carried in addresses never reach a log.
std::string MaskAddressForLog(const std::string& url);

class CEasyCurlDownload : public Korvix::CThread {
public:
    // Receives the transfer's reports, all on the thread that runs it.
    class IDownloadCallback {
    public:
        virtual ~IDownloadCallback() = default;
        // Not called by the transfer itself; its owner calls it before Start.
        virtual void OnStart() = 0;
        // total is 0 while the size is unknown. Returning 0 ends the transfer.
        virtual int OnProgress(int64_t total, int64_t received) = 0;
        // Exactly once for every Start; ok is Start's result.
        virtual void OnFinish(bool ok) = 0;
        // Before OnFinish(true): the name the file was placed under (wide),
        // which differs from the asked one when that name was taken and
        // the transfer keeps existing files.
        virtual void OnPlaced(const std::wstring& finalName) { (void)finalName; }
    };

    // What the final move does when a file of the final name exists that
    // this transfer did not write.
    enum class FinalNameRule {
        // Replace it in one rename (the program's own files: the user's
        // picture, the update package, the sign-in QR image).
        kReplaceExisting,
        // Keep it: the file goes under the first free name "<base>(N)<ext>"
        // (N = 1, 2, ...; neither that name nor that name followed by ".dat"
        // exists), decided by the rename itself, never replacing a file.
        kNextFreeName,
    };

    // Limits of one transfer. The program uses Defaults(); tests shorten them.
    struct Options {
        // The transfer ends when the received count has not changed for
        // this long.
        DWORD noProgressLimitMs = 30000;
        // The transfer ends when fewer than lowSpeedBytes per second arrive
        // for lowSpeedSeconds in a row.
        long lowSpeedBytes = 1024;
        long lowSpeedSeconds = 60;
        // PEM file (Windows path) trusted in addition to the system's
        // certificates; empty: the system's only. Verification stays on.
        std::wstring extraCaFile;
    };
    // The program's limits with the CA file of the deployment settings.
    static Options Defaults();

    static constexpr long kTotalTimeoutSeconds = 15000;
    static constexpr long kReceiveBufferBytes = 524288;
    static constexpr size_t kWriteBufferBytes = 1048576;
    static constexpr long kMaxRedirects = 5;
    // Numbered temporary names tried after "<path>.dat": "<path>(N).dat".
    static constexpr int kMaxTemporaryNumber = 998;

    CEasyCurlDownload();
    ~CEasyCurlDownload() override;

    // The entry-point table; the owner loads it before Start.
    CurlApi& Table() { return table_; }
    void SetOptions(const Options& options) { options_ = options; }
    void SetFinalNameRule(FinalNameRule rule) { finalNameRule_ = rule; }

    // Downloads url into path, or into altPath when that is not empty (all
    // narrow text in the Korvix code page). With overwrite, an existing
    // temporary "<path>.dat" is reused; without it, a free numbered
    // temporary name is chosen. A complete transfer replaces an existing
    // final file in one rename (or, by the final-name rule, goes under the
    // next free name); a failed one leaves it as it was and deletes the
    // temporary file it created, and only that file. Runs on the calling
    // thread; true when the file is in place under its final name. Calls
    // the callback's OnFinish exactly once, whatever the outcome.
    bool Start(const std::string& url, const std::string& path, bool overwrite,
               IDownloadCallback* callback, const std::string& altPath);
    using Korvix::CThread::Start;

    // As a thread body: the same transfer with the values of the last Start.
    void Run() override;
    // Ends the running (or next) transfer at its next progress report; safe
    // from any thread.
    void Stop() override;

    // libcurl's text (or the transfer's own reason) for the last failure.
    const std::string& LastError() const { return lastError_; }
    // Temporary file name of the last transfer (narrow).
    const std::string& TemporaryName() const { return tempName_; }
    // Where the last successful transfer placed its file (wide).
    const std::wstring& PlacedName() const { return placedName_; }
    // Deletes the temporary file this object created, when it is not open
    // and its name still names that file (a file that has since taken the
    // name stays). Only between transfers or after one ended: not while a
    // transfer runs on another thread.
    bool DeletePartialFile() { return partial_.IsOpen() || partial_.DeleteIfOurs(); }

private:
    bool Transfer();
    bool OpenTemporaryFile();
    bool FlushBuffer();
    void Fail(const std::string& reason);
    bool MoveIntoPlace(const std::wstring& finalName);
    bool MoveOnto(const std::wstring& name, DWORD flags);
    bool MoveToNextFreeName(const std::wstring& finalName);
    void DeleteOwnPartialFile();
    void SetTlsTrust(void* curl);

    static size_t WriteStep(char* data, size_t size, size_t count, void* self);
    static int ProgressStep(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow);

    CurlApi table_;
    Options options_;
    std::string url_;
    std::string path_;
    std::string altPath_;
    bool overwrite_ = false;
    IDownloadCallback* callback_ = nullptr;

    std::atomic<int> control_{0};  // 0 normal, 6 abort requested
    std::atomic<int> closing_{0};
    std::string tempName_;
    std::wstring tempWide_;
    std::wstring placedName_;
    std::string lastError_;
    void* curl_ = nullptr;
    CPartialFile partial_;
    HANDLE file_ = INVALID_HANDLE_VALUE;  // partial_'s handle while it is open
    FinalNameRule finalNameRule_ = FinalNameRule::kReplaceExisting;
    std::vector<char> buffer_;
    size_t buffered_ = 0;
    int64_t written_ = 0;
    bool writeFailed_ = false;
    bool statusChecked_ = false;
    int64_t lastTotal_ = 0;
    int64_t lastNow_ = 0;
    DWORD lastChangeTick_ = 0;
    bool noProgressAbort_ = false;
};
