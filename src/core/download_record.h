// One finished download as the download-record database keeps it.
#pragma once

#include <string>

struct DownloadRecord {
    int index = 0;  // row index the database assigned
    std::wstring title;
    std::wstring size;
    std::wstring fileId;
    std::wstring path;
    std::wstring status;
    std::wstring downloadTime;
    std::wstring user;  // user id of the owner
};
