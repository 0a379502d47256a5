/*
 * Frames process messages for a stream socket and cuts received bytes back into messages:
 * FrameMessage puts the count and document number before the EncodeMessageBytes body,
 * SendFramedMessage writes it whole, and Next takes complete frames off what Append gathered.
 */
#include "src/message_frames.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "src/message_codec.h"

namespace cefimpl {

namespace {

// Writes the low 32 bits least significant byte first whatever the host's order, e.g. 0x01020304
// becomes 04 03 02 01.
void AppendCount(std::string& out, uint64_t count) {
    const uint32_t value = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

size_t ReadCount(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8) |
           (static_cast<size_t>(bytes[2]) << 16) | (static_cast<size_t>(bytes[3]) << 24);
}

}  // namespace

std::string FrameMessage(CefRefPtr<CefProcessMessage> message, uint32_t document) {
    const std::string body = EncodeMessageBytes(message);
    std::string frame;
    frame.reserve(8 + body.size());
    // The count covers the document number and the body: a 10-byte body gives a count of 14 and an
    // 18-byte frame.
    AppendCount(frame, 4 + body.size());
    AppendCount(frame, document);
    frame += body;
    return frame;
}

bool SendFramedMessage(int fd, CefRefPtr<CefProcessMessage> message, uint32_t document) {
    if (fd < 0 || !message) return false;
    const std::string frame = FrameMessage(message, document);
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send
        // leaves the rest for the next round.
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

FramedMessage MessageFrameReader::Next(bool* broken) {
    *broken = false;
    const size_t available = buffer_.size() - start_;
    if (available < 4) return {};
    const char* frame = buffer_.data() + start_;
    const size_t length = ReadCount(frame);
    // An oversized count is reported before its bytes arrive, and the frame is left unconsumed.
    if (length > kMaxMessageFrameBytes) {
        *broken = true;
        return {};
    }
    if (available - 4 < length) return {};
    FramedMessage out;
    // A count under 4 holds no document number; the frame is still skipped, and its null message
    // marks the stream broken.
    if (length >= 4) {
        out.document = static_cast<uint32_t>(ReadCount(frame + 4));
        out.message = DecodeMessageBytes(frame + 8, length - 4);
    }
    start_ += 4 + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    if (!out.message) *broken = true;
    return out;
}

}  // namespace cefimpl
