// Reading one page-call reply from a browser's reply pipe.
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

// Reads one whole frame: the length header, then exactly the announced
// payload, looping over short reads. False when a read fails, the pipe
// ends, or the header announces more than a reply can hold (the stream can
// no longer be followed then).
bool ReadReplyFrame(HANDLE pipe, std::u16string* reply);

}  // namespace DuiLib
