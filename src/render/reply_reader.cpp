#include "reply_reader.h"

#include <chrono>

#include "cefbrowser/bridge_reply_frame.h"

namespace DuiLib {
namespace {

// How long a read first watches the pipe before it sleeps on it.
constexpr std::chrono::microseconds kWatchBeforeSleep{20};

}  // namespace

// A reply usually comes within a few tens of microseconds of its request,
// while waking a thread that sleeps on the pipe costs about as much as the
// rest of the call. So the pipe is watched briefly first, then the reply is
// waited for asleep. The watch never gives its processor away on purpose:
// on a busy machine a thread that yields to a thread that computes loses
// the processor for that thread's whole time slice (milliseconds), while a
// thread that sleeps on the pipe is woken ahead of it when the reply comes.
void ReplyReader::AwaitBytes(HANDLE pipe) {
    const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available == 0 &&
           std::chrono::steady_clock::now() < until) {
    }
}

// Reads until at least `size` bytes are held.
bool ReplyReader::Fill(HANDLE pipe, size_t size) {
    char buffer[bridge::kFrameHeaderBytes + bridge::kMaxReplyUnits * 2];
    while (held_.size() < size) {
        AwaitBytes(pipe);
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
