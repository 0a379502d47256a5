#include "src/message_frames.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "src/message_codec.h"

namespace cefimpl {

std::string FrameMessage(CefRefPtr<CefProcessMessage> message) {
    const std::string body = EncodeMessageBytes(message);
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame += body;
    return frame;
}

bool SendFramedMessage(int fd, CefRefPtr<CefProcessMessage> message) {
    if (fd < 0 || !message) return false;
    const std::string frame = FrameMessage(message);
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void MessageFrameReader::Append(const char* data, size_t size) {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(data, size);
}

CefRefPtr<CefProcessMessage> MessageFrameReader::Next(bool* broken) {
    *broken = false;
    const size_t available = buffer_.size() - start_;
    if (available < 4) return nullptr;
    const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    const size_t length = static_cast<size_t>(header[0]) | (static_cast<size_t>(header[1]) << 8) |
                          (static_cast<size_t>(header[2]) << 16) |
                          (static_cast<size_t>(header[3]) << 24);
    if (length > kMaxMessageFrameBytes) {
        *broken = true;
        return nullptr;
    }
    if (available - 4 < length) return nullptr;
    CefRefPtr<CefProcessMessage> message = DecodeMessageBytes(buffer_.data() + start_ + 4, length);
    start_ += 4 + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    if (!message) *broken = true;
    return message;
}

}  // namespace cefimpl
