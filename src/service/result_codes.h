// Result codes of the service client: every request the engine runs ends in
// one of these integers, and the engine reports it to its observers.
#pragma once

namespace QVRS {

// Success of a call whose reply code was 1.
constexpr int kResultOk = 1;
// Success of the authorisation and download calls (15 to 18), and the class
// of any HTTP status from 201 to 299.
constexpr int kResultHttpOk = 200;
// HTTP status classes when the status is not 200.
constexpr int kResultHttpClientError = 400;
constexpr int kResultHttpServerError = 500;

// The transfer failed; the engine retries it.
constexpr int kResultTransferFailed = -1;
// No result: an HTTP status outside the classes, an unknown request number,
// or a reply without the required code. The engine retries it.
constexpr int kResultNoResult = -1000;

constexpr int kResultNoUser = -999;             // the user reference is empty
constexpr int kResultNoApiToken = -998;         // the API token could not be fetched
constexpr int kResultNoAccessToken = -997;      // the user has no access token
constexpr int kResultUnreadable = -996;         // reply unreadable or lacking a required key
constexpr int kResultNotEncrypted = -995;       // the parameters could not be encrypted
constexpr int kResultImageFailed = -994;        // the login QR image could not be downloaded
constexpr int kResultNotPaid = -993;            // payment still pending
constexpr int kResultQrExpired = -992;          // the QR code's lifetime has passed
constexpr int kResultClosed = -991;             // transaction closed
constexpr int kResultRefunded = -990;           // transaction refunded
constexpr int kResultPayFailed = -989;          // payment failed
constexpr int kResultNothingToActOn = -988;     // no selected package, no current order
constexpr int kResultPackageDownloaded = -987;  // the newer package is already downloaded
constexpr int kResultNoDownInfoRequest = -985;  // no queued download-information request

constexpr int kResultWaitingForScan = 100006;   // service: the QR code was not scanned yet
constexpr int kResultLoginExpired = 100014;     // service: the login has expired
constexpr int kResultUpdateAvailable = 100015;  // a newer version is available
constexpr int kResultNothingPending = 100016;   // no pending download

// Maps the code of a service reply (other than 1) to the result a call
// returns. The service's codes are passed on unchanged, except the three
// that mean something else to the program: 200 would read as the success of
// the download calls, and -1 and -1000 would make the engine retry a request
// the service has already answered. A reply carrying one of them is treated
// as a reply the program cannot read.
constexpr int MapServiceReplyCode(int code) {
    if (code == kResultHttpOk || code == kResultTransferFailed || code == kResultNoResult) {
        return kResultUnreadable;
    }
    return code;
}

}  // namespace QVRS
