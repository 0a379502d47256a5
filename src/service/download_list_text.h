// The download list as the pages receive it: a JSON array with one object
// per record, {"title","size","status","file_status","path","id"} in that
// order, in ascending index order. Texts are escaped the way the JSON
// writer escapes a UTF-8 text (everything beyond ASCII as \uXXXX), so the
// list is plain ASCII; it is written straight into wide text of its exact
// length, without a narrow copy or a widening pass.
#pragma once

#include <map>
#include <string>

#include "download_record.h"

class CFilePresence;

// The list of `records`; "file_status" is 1 where `presence` finds the
// record's file. The empty text when there is no record.
std::wstring DownloadListText(const std::map<int, DownloadRecord>& records,
                              CFilePresence& presence);
