#include "reply_reader.h"

#include "cefbrowser/bridge_reply_frame.h"

namespace DuiLib {
namespace {

bool ReadExactly(HANDLE pipe, unsigned char* buffer, DWORD size) {
    DWORD got = 0;
    while (got < size) {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer + got, size - got, &read, nullptr) || read == 0) return false;
        got += read;
    }
    return true;
}

}  // namespace

bool ReadReplyFrame(HANDLE pipe, std::u16string* reply) {
    if (pipe == INVALID_HANDLE_VALUE || !pipe) return false;
    unsigned char header[bridge::kFrameHeaderBytes];
    if (!ReadExactly(pipe, header, sizeof header)) return false;
    const uint32_t bytes = bridge::DecodeFrameLength(header);
    if (bytes > bridge::kMaxReplyUnits * 2 || bytes % 2 != 0) return false;
    unsigned char payload[bridge::kMaxReplyUnits * 2];
    if (!ReadExactly(pipe, payload, bytes)) return false;
    *reply = bridge::DecodeReplyPayload(payload, bytes);
    return true;
}

}  // namespace DuiLib
