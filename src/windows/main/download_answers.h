// The download flow's reading of the service's answers: the allowance
// decision on a request-17 answer and the document address of a request-16
// answer. Pure functions, so the rules can be checked without a window.
#pragma once

#include <string>
#include <vector>

#include "user.h"

namespace download_answers {

enum class AllowanceVerdict {
    Allowed,
    DailyLimit,   // the day's allowance is used up
    NoAllowance,  // the user may not download at all: the membership offer
    Refused,      // any other refusal
};

// How many other paid documents of a member are in flight: the tasks whose
// price type is not "免费", less the one asked about when it is paid too.
// Non-members count 0.
int OtherPaidDownloads(bool vip, const std::vector<std::wstring>& taskPriceTypes,
                       const std::wstring& askedPriceType);

// The decision on an allowance answer (user_count used, can_use_count
// allowed, -1 unlimited), with others as OtherPaidDownloads counted.
AllowanceVerdict DecideAllowance(const QVRS::DownInfo& answer, const std::wstring& priceType,
                                 int others);

// What a document-address answer names.
struct AddressAnswer {
    int fileId = 0;
    std::wstring fileUrl;
    std::wstring title;
    std::wstring thumbUrl;
};

// Reads {"code": true, "data": {"id", "file", "title", "thumb"}} (UTF-8,
// trailing commas allowed). The code must be the JSON boolean true and data
// an object with an integer id (a decimal text counts too); the texts may
// be missing. False for anything else.
bool ParseAddressAnswer(const std::string& text, AddressAnswer& out);

// What a page's "downFile" asks for.
struct DownFileRequest {
    int fileId = 0;
    std::wstring fileName;
    std::wstring priceType;
};

// Reads {"id", "filename", "expensesType"} (UTF-8, trailing commas
// allowed). The id must be a positive integer or its decimal text; the
// texts may be missing. False for anything else, so no document is queued
// for it (ids at or below 0 name the program's own downloads).
bool ParseDownFileRequest(const std::string& text, DownFileRequest& out);

}  // namespace download_answers
