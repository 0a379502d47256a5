#include "reply_reader.h"

#include "cefbrowser/bridge_reply_frame.h"

namespace DuiLib {

// Reads until at least `size` bytes are held. The reply is waited for
// asleep in the read: the answer comes from a thread that may need this
// very core, and on a busy machine a waiting thread that keeps its core
// (watching the pipe) delays the answer it waits for; every look at the
// pipe is a system call as well.
bool ReplyReader::Fill(HANDLE pipe, size_t size) {
    char buffer[bridge::kFrameHeaderBytes + bridge::kMaxReplyUnits * 2];
    while (held_.size() < size) {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
        held_.append(buffer, read);
    }
    return true;
}

bool ReplyReader::Read(HANDLE pipe, std::u16string* reply) {
    if (pipe == INVALID_HANDLE_VALUE || !pipe) return false;
    if (!Fill(pipe, bridge::kFrameHeaderBytes)) return false;
    const uint32_t bytes =
        bridge::DecodeFrameLength(reinterpret_cast<const unsigned char*>(held_.data()));
    if (bytes > bridge::kMaxReplyUnits * 2 || bytes % 2 != 0) return false;
    const size_t frame = bridge::kFrameHeaderBytes + bytes;
    if (!Fill(pipe, frame)) return false;
    *reply = bridge::DecodeReplyPayload(
        reinterpret_cast<const unsigned char*>(held_.data()) + bridge::kFrameHeaderBytes, bytes);
    held_.erase(0, frame);
    return true;
}

}  // namespace DuiLib
