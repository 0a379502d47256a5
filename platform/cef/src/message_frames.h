// Process messages on a byte stream: each frame is a 4-byte little-endian
// count of the bytes that follow, then the message's bytes (message_codec.h).
#pragma once

#include <cstddef>
#include <string>

#include "include/cef_process_message.h"

namespace cefimpl {

// A frame that announces more is not followed: the stream is broken.
constexpr size_t kMaxMessageFrameBytes = size_t(64) << 20;

std::string FrameMessage(CefRefPtr<CefProcessMessage> message);

// Writes one framed message to a blocking stream socket, whole. False when
// the other end is gone.
bool SendFramedMessage(int fd, CefRefPtr<CefProcessMessage> message);

// Cuts the bytes received from a stream into messages.
class MessageFrameReader {
public:
    void Append(const char* data, size_t size);
    // The next whole message, or null when none is complete yet. `broken`
    // is set when the stream cannot be followed any more (a frame too large,
    // or one that holds no message).
    CefRefPtr<CefProcessMessage> Next(bool* broken);

private:
    std::string buffer_;
    size_t start_ = 0;  // the first byte not yet taken
};

}  // namespace cefimpl
