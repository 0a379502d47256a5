/*
 * Runs one HTTP or HTTPS download through the libcurl functions held in table_. Transfer opens a
 * temporary "<path>.dat" file or a numbered variant, and libcurl streams the body into it through
 * WriteStep's buffer while ProgressStep watches for stalls and stop requests. The result is then
 * checked, and the file is renamed to its final name or deleted. control_ (set to 6 by Stop) and
 * closing_ (set by the destructor) cut the transfer and the retry loops short. The first failure
 * reason is kept in lastError_, and the callback hears OnPlaced on success and OnFinish for every
 * run.
 */
#include "easy_curl_download.h"

#include <cstring>

#include "curl_tls.h"
#include "deploy_settings.h"
#include "file_utils.h"
#include "korvix/log_util.h"
#include "path_utils.h"
#include "text_convert.h"

namespace {

// A rename blocked by a sharing, lock or access error is tried up to three times, a second apart.
constexpr int kMoveAttempts = 3;
constexpr DWORD kMovePauseMs = 1000;
// A temporary file that another program holds open (a scanner) is deleted
// on a later attempt.
constexpr int kPartialDeleteAttempts = 3;
constexpr DWORD kPartialDeletePauseMs = 1000;

std::shared_ptr<Korvix::CLogUtil> MainLog() { return Korvix::CLogUtil::GetInstance(L"main"); }

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string MaskAddressForLog(const std::string& url) {
    std::string masked = url;
    // User information ("user:password@") before the host.
    size_t scheme = masked.find("://");
    size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t hostEnd = masked.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = masked.size();
    // Only an '@' inside the authority counts; one in the path or query lies past hostEnd and is
    // not found.
    size_t at = masked.rfind('@', hostEnd);
    if (at != std::string::npos && at >= hostStart) {
        masked.replace(hostStart, at - hostStart, "***");
    }
    // Every value of the query and of the fragment.
    size_t query = masked.find_first_of("?#");
    if (query == std::string::npos) return masked;
    std::string out = masked.substr(0, query + 1);
    bool inValue = false;
    for (size_t i = query + 1; i < masked.size(); ++i) {
        char c = masked[i];
        if (c == '&' || c == ';' || c == '#') {
            inValue = false;
            out += c;
        } else if (c == '=' && !inValue) {
            inValue = true;
            out += "=***";
        } else if (!inValue) {
            out += c;
        }
    }
    return out;
}

CEasyCurlDownload::Options CEasyCurlDownload::Defaults() {
    Options options;
    // The defaults differ from a plain Options only by the extra CA file taken from the deploy
    // settings.
    options.extraCaFile = GetDeploySettings().caFile;
    return options;
}

CEasyCurlDownload::CEasyCurlDownload() : options_(Defaults()) {}

CEasyCurlDownload::~CEasyCurlDownload() {
    // closing_ makes ProgressStep abort and stops the delete retries before the wait.
    closing_.store(1);
    CEasyCurlDownload::Stop();
    Wait(INFINITE);
}

void CEasyCurlDownload::Stop() {
    // 6 is the stop value that ProgressStep, MoveOnto, DeleteOwnPartialFile and Transfer compare
    // against.
    control_.store(6);
    Korvix::CThread::Stop();
}

void CEasyCurlDownload::Run() { Transfer(); }

// Runs the transfer on the calling thread and returns its result; the callback has heard of the
// end before this returns.
bool CEasyCurlDownload::Start(const std::string& url, const std::string& path, bool overwrite,
                              IDownloadCallback* callback, const std::string& altPath) {
    url_ = url;
    path_ = path;
    altPath_ = altPath;
    overwrite_ = overwrite;
    callback_ = callback;
    if (!table_.IsUsable()) MainLog()->LogA("Curl not init");
    if (table_.IsUsable() && !url.empty() && !path.empty()) {
        MainLog()->LogA("Curl[%X]: [%s] -> [%s]",
                        static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(this)),
                        MaskAddressForLog(url).c_str(), path.c_str());
    }
    return Transfer();
}

void CEasyCurlDownload::Fail(const std::string& reason) {
    // Only the first reason is kept. An "HTTP status 404" set in WriteStep survives the libcurl
    // error text that Transfer adds after the write callback aborted.
    if (lastError_.empty()) lastError_ = reason;
}

bool CEasyCurlDownload::OpenTemporaryFile() {
    const std::string base = path_ + ".dat";
    // Tries "<path>.dat", then "<path>(1).dat" and so on up to kMaxTemporaryNumber. Only the plain
    // name may be reused, and only when overwrite_ is set; any other existing name is skipped. A
    // create that loses a race moves on to the next number, while any other create error ends the
    // search.
    for (int n = 0; n <= kMaxTemporaryNumber; ++n) {
        std::string name = n == 0 ? base : path_ + "(" + std::to_string(n) + ").dat";
        std::wstring wide = Korvix::NarrowToWide(name);
        // A name that cannot be converted or reaches MAX_PATH ends the search at once, since every
        // later number is longer.
        if (wide.empty() || wide.size() >= MAX_PATH) return false;
        bool reuse = n == 0 && overwrite_;
        if (!reuse && Exists(wide)) continue;
        if (!partial_.Create(wide, reuse)) {
            DWORD error = GetLastError();
            if (!reuse && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) continue;
            tempName_ = name;
            return false;
        }
        tempName_ = name;
        tempWide_ = wide;
        file_ = partial_.Handle();
        return true;
    }
    // The plain name is set only so the caller's log has something to show.
    tempName_ = base;
    return false;
}

bool CEasyCurlDownload::FlushBuffer() {
    if (buffered_ == 0) return true;
    DWORD done = 0;
    BOOL ok = WriteFile(file_, buffer_.data(), static_cast<DWORD>(buffered_), &done, nullptr);
    bool complete = ok && done == buffered_;
    // Bytes that reached the file count even on a short write, so Transfer's size check compares
    // what is really on disk; the buffer is emptied either way.
    written_ += done;
    buffered_ = 0;
    return complete;
}

size_t CEasyCurlDownload::WriteStep(char* data, size_t size, size_t count, void* self) {
    auto* download = static_cast<CEasyCurlDownload*>(self);
    const size_t n = size * count;
    // Returning CURL_WRITEFUNC_ERROR makes libcurl end the transfer with a write error.
    if (download->file_ == INVALID_HANDLE_VALUE || download->writeFailed_)
        return CURL_WRITEFUNC_ERROR;
    // An error page is never written, not even to the temporary file.
    if (!download->statusChecked_) {
        long code = 0;
        download->table_.curl_easy_getinfo(download->curl_, CURLINFO_RESPONSE_CODE, &code);
        // Only a 2xx body is stored. The status is checked once, at the first chunk, since it is
        // known by then.
        if (code < 200 || code > 299) {
            download->writeFailed_ = true;
            download->Fail("HTTP status " + std::to_string(code));
            return CURL_WRITEFUNC_ERROR;
        }
        download->statusChecked_ = true;
    }
    // The buffer is flushed before it would overflow: with 10 bytes free and 16 arriving, the
    // buffered bytes go out first and the 16 start a fresh buffer.
    if (download->buffered_ + n > kWriteBufferBytes && !download->FlushBuffer()) {
        download->writeFailed_ = true;
        download->Fail("Write error");
        return CURL_WRITEFUNC_ERROR;
    }
    if (n > kWriteBufferBytes) {
        // Larger than the whole buffer (libcurl never hands over that much).
        DWORD done = 0;
        if (!WriteFile(download->file_, data, static_cast<DWORD>(n), &done, nullptr) || done != n) {
            download->writeFailed_ = true;
            download->Fail("Write error");
            return CURL_WRITEFUNC_ERROR;
        }
        download->written_ += done;
        return n;
    }
    std::memcpy(download->buffer_.data() + download->buffered_, data, n);
    download->buffered_ += n;
    return n;
}

int CEasyCurlDownload::ProgressStep(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                                    curl_off_t) {
    auto* download = static_cast<CEasyCurlDownload*>(self);
    const DWORD now = GetTickCount();
    // Stall watch: lastChangeTick_ is the tick when dlnow last changed. With a 30000 ms limit, a
    // count stuck at 4096 since tick 50000 aborts at the first call after tick 80000.
    // noProgressAbort_ makes the abort and its log happen once.
    if (download->lastChangeTick_ != 0 && dlnow == download->lastNow_) {
        const DWORD elapsed = now - download->lastChangeTick_;
        if (elapsed > download->options_.noProgressLimitMs && !download->noProgressAbort_) {
            MainLog()->LogA("Curl No Speed timeout[%dms]", static_cast<int>(elapsed));
            download->noProgressAbort_ = true;
            char reason[64];
            std::snprintf(reason, sizeof reason, "No Speed timeout[%dms]",
                          static_cast<int>(elapsed));
            download->Fail(reason);
        }
    } else {
        // 0 means "not yet set", so a tick of 0 is stored as 1.
        download->lastChangeTick_ = now == 0 ? 1 : now;
    }
    download->lastTotal_ = dltotal;
    download->lastNow_ = dlnow;
    int goOn = 1;
    if (download->callback_) goOn = download->callback_->OnProgress(dltotal, dlnow);
    // A stall keeps its own reason instead of "Stopped".
    if (download->control_.load() == 6 && !download->noProgressAbort_) download->Fail("Stopped");
    // The transfer goes on only while the callback returns non-zero and no stop, destruction or
    // stall has been seen.
    if (goOn != 0 && download->control_.load() != 6 && download->closing_.load() == 0 &&
        !download->noProgressAbort_) {
        return 0;
    }
    return 1;  // any non-zero value makes libcurl end the transfer
}

void CEasyCurlDownload::SetTlsTrust(void* curl) {
    ApplyTlsTrust(table_, static_cast<CURL*>(curl), options_.extraCaFile);
}

bool CEasyCurlDownload::MoveIntoPlace(const std::wstring& finalName) {
    std::wstring folder = GetDirectoryPart(finalName);
    // The target folder is created first, since the rename does not create it.
    if (!folder.empty() && !Exists(folder)) CreateDirectoryTree(folder);
    if (finalNameRule_ == FinalNameRule::kNextFreeName) return MoveToNextFreeName(finalName);
    // One rename over the target: an earlier file under the final name (the
    // user's picture of the last login, a package with a wrong digest) is
    // replaced, and no moment passes without a file there.
    if (!MoveOnto(finalName, MOVEFILE_REPLACE_EXISTING)) return false;
    placedName_ = finalName;
    return true;
}

bool CEasyCurlDownload::MoveToNextFreeName(const std::wstring& finalName) {
    // "<base>(N)<ext>": the extension is the last name's part from its last
    // dot (none when it has no dot).
    const size_t nameStart = finalName.find_last_of(L"\\/") + 1;
    size_t dot = finalName.find_last_of(L'.');
    if (dot == std::wstring::npos || dot < nameStart) dot = finalName.size();
    const std::wstring base = finalName.substr(0, dot);
    const std::wstring extension = finalName.substr(dot);
    for (int n = 0; n <= kMaxTemporaryNumber; ++n) {
        // The plain final name is tried without an existence check; a rename without flags fails
        // on a taken name, and the loop then moves on.
        const std::wstring name =
            n == 0 ? finalName : base + L"(" + std::to_wstring(n) + L")" + extension;
        // A numbered name is skipped while another transfer's temporary
        // file waits to become it.
        if (n > 0 && (Exists(name) || Exists(name + L".dat"))) continue;
        // The rename itself refuses a name that is taken, so a file that
        // appears between the check and the rename is never replaced.
        if (MoveOnto(name, 0)) {
            placedName_ = name;
            if (n > 0)
                MainLog()->LogA("Curl [%s] exists, placed as [%s]",
                                Korvix::WideToNarrow(finalName).c_str(),
                                Korvix::WideToNarrow(name).c_str());
            return true;
        }
        const DWORD error = GetLastError();
        // Any error other than a taken name stops at once, which leaves "Move failed" as the
        // reason.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    // This reason is set before Transfer's "Move failed", which Fail then ignores.
    Fail("No free name for " + Korvix::WideToNarrow(finalName));
    return false;
}

bool CEasyCurlDownload::MoveOnto(const std::wstring& name, DWORD flags) {
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(tempWide_.c_str(), name.c_str(), flags)) return true;
        DWORD error = GetLastError();
        bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                    error == ERROR_ACCESS_DENIED;
        // A stop ends the retries at once.
        if (!busy || attempt >= kMoveAttempts || control_.load() == 6) {
            // The rename's error is set again so the caller's GetLastError reads it.
            SetLastError(error);
            return false;
        }
        Sleep(kMovePauseMs);
    }
}

void CEasyCurlDownload::DeleteOwnPartialFile() {
    // A failed delete is retried a second apart, up to three attempts, unless a stop or
    // destruction is under way; after that the file is left in place and logged.
    for (int attempt = 1; !partial_.DeleteIfOurs(); ++attempt) {
        if (attempt >= kPartialDeleteAttempts || control_.load() == 6 || closing_.load() != 0) {
            MainLog()->LogA("Curl Cannot delete [%s]", tempName_.c_str());
            return;
        }
        Sleep(kPartialDeletePauseMs);
    }
}

bool CEasyCurlDownload::Transfer() {
    // Per-run state is reset so one object can run several transfers, each with its own reason and
    // names.
    lastError_.clear();
    tempName_.clear();
    tempWide_.clear();
    placedName_.clear();
    bool result = false;
    // The checks run in order: unusable input or library, then a stop already requested, then the
    // temporary file. Each of these failures still reaches OnFinish(false) below.
    if (url_.size() <= 4 || path_.empty() || !table_.IsUsable()) {
        Fail("Refused");
    } else if (control_.load() == 6 || closing_.load() != 0) {
        Fail("Stopped");
    } else if (!OpenTemporaryFile()) {
        MainLog()->LogA("Curl Cannot open [%s]", tempName_.c_str());
        Fail("Cannot open temporary file");
    } else {
        CURL* curl = table_.curl_easy_init();
        curl_ = curl;
        // The buffer and counters are set up before libcurl can call WriteStep or ProgressStep.
        buffer_.assign(kWriteBufferBytes, 0);
        buffered_ = 0;
        written_ = 0;
        writeFailed_ = false;
        statusChecked_ = false;
        lastTotal_ = 0;
        lastNow_ = 0;
        lastChangeTick_ = 0;
        noProgressAbort_ = false;
        CURLcode code = CURLE_FAILED_INIT;
        long status = 0;
        // The value stays -1 when the server announces no length, which skips the size check
        // below.
        curl_off_t announced = -1;
        if (curl) {
            table_.curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
            table_.curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
            table_.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CEasyCurlDownload::WriteStep);
            table_.curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(this));
            table_.curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
            table_.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
            table_.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            // Both the first address and every redirect are limited to HTTP and HTTPS.
            table_.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            table_.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            // Keeps libcurl from using signals, since it runs on worker threads.
            table_.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            // Progress reporting has to be on for ProgressStep to be called at all.
            table_.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            table_.curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                                    &CEasyCurlDownload::ProgressStep);
            table_.curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(this));
            table_.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
            table_.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedSeconds);
            SetTlsTrust(curl);
            code = table_.curl_easy_perform(curl);
            table_.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            table_.curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        }
        // Flush, sync and close run even after a failure; flushed stays true only if all three
        // succeed.
        bool flushed = FlushBuffer();
        flushed = FlushFileBuffers(file_) && flushed;
        flushed = partial_.Close() && flushed;
        file_ = INVALID_HANDLE_VALUE;
        buffer_.clear();
        buffer_.shrink_to_fit();

        // The first failing check decides: libcurl error, then HTTP status, then disk writes, then
        // a size that differs from the announced one. Only a run that passes all four is moved
        // into place.
        if (code != CURLE_OK) {
            const char* text =
                table_.curl_easy_strerror ? table_.curl_easy_strerror(code) : "unknown err";
            Fail(text ? text : "unknown err");
            MainLog()->LogA("Curl %s", lastError_.c_str());
        } else if (status < 200 || status > 299) {
            Fail("HTTP status " + std::to_string(status));
            MainLog()->LogA("Curl %s", lastError_.c_str());
        } else if (!flushed) {
            Fail("Write error");
            MainLog()->LogA("Curl %s", lastError_.c_str());
        } else if (announced >= 0 && announced != written_) {
            // A server that announces 1000 bytes and sends 600 gives "Incomplete: 600 of 1000".
            Fail("Incomplete: " + std::to_string(written_) + " of " + std::to_string(announced));
            MainLog()->LogA("Curl %s", lastError_.c_str());
        } else {
            // altPath_, when set, overrides path_ as the final name.
            const std::string& finalName = altPath_.empty() ? path_ : altPath_;
            result = MoveIntoPlace(Korvix::NarrowToWide(finalName));
            if (!result) {
                Fail("Move failed");
                MainLog()->LogA("Curl Error rename file[%s]->[%s]", tempName_.c_str(),
                                finalName.c_str());
            }
        }
        // A failed transfer removes its temporary file, and only its own:
        // a file that has taken that name meanwhile stays.
        if (result) {
            partial_.Forget();
        } else {
            DeleteOwnPartialFile();
        }
        if (curl) table_.curl_easy_cleanup(curl);
        curl_ = nullptr;
    }
    // OnPlaced comes before OnFinish, so the placed name is known when the end is reported.
    if (callback_ && result) callback_->OnPlaced(placedName_);
    if (callback_) callback_->OnFinish(result);
    return result;
}
