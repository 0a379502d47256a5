// Reading page-call replies from a browser's reply pipe.
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

// Reads whole reply frames. Each read takes what the pipe holds (usually a
// whole frame in one read); bytes past the frame stay for the next reply.
class ReplyReader {
public:
    // Reads one whole frame: the length header, then exactly the announced
    // payload, looping over short reads. False when a read fails, the pipe
    // ends, or the header announces more than a reply can hold (the stream
    // can no longer be followed then).
    bool Read(HANDLE pipe, std::u16string* reply);
    // Forgets bytes held back (the pipe was closed).
    void Reset() { held_.clear(); }

private:
    bool Fill(HANDLE pipe, size_t size);

    std::string held_;
};

}  // namespace DuiLib
