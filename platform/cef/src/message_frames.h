// Process messages on a byte stream: each frame is a 4-byte little-endian
// count of the bytes that follow, then the 4-byte little-endian number of the
// sending page's document, then the message's bytes (message_codec.h).
//
// A page numbers its documents from 1 (per channel). Before the first
// message of a document goes on the stream, the page tells the browser the
// number through the engine's own messages (kDocumentMessage), which the
// engine hands over after its word of that document's load start and
// commit: the browser holds a message of a document it has not yet heard of
// until then, so a page's messages never overtake the engine's events of
// the page that sent them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/cef_process_message.h"

namespace cefimpl {

// page -> view, "(u)": the number of the document whose messages follow.
inline constexpr char kDocumentMessage[] = "cef-layer-document";

// A frame that announces more is not followed: the stream is broken.
constexpr size_t kMaxMessageFrameBytes = size_t(64) << 20;

// A message as it came off the stream, with the number of the document that
// sent it.
struct FramedMessage {
    CefRefPtr<CefProcessMessage> message;
    uint32_t document = 0;
};

std::string FrameMessage(CefRefPtr<CefProcessMessage> message, uint32_t document);

// Writes one framed message to a blocking stream socket, whole. False when
// the other end is gone.
bool SendFramedMessage(int fd, CefRefPtr<CefProcessMessage> message, uint32_t document);

// Cuts the bytes received from a stream into messages.
class MessageFrameReader {
public:
    void Append(const char* data, size_t size);
    // The next whole message (its message null when none is complete yet).
    // `broken` is set when the stream cannot be followed any more (a frame
    // too large, or one that holds no number or no message).
    FramedMessage Next(bool* broken);

private:
    std::string buffer_;
    size_t start_ = 0;  // the first byte not yet taken
};

}  // namespace cefimpl
