// The framing of page-call replies on a browser's reply pipe.
//
// The pipe is a byte stream, so each reply carries its length: a 4-byte
// little-endian count of payload bytes, then the payload, the reply text as
// UTF-16LE code units without terminator. An empty reply is a frame of length
// 0, so it still completes the renderer's read; a reply longer than one pipe
// buffer arrives whole because the reader reads exactly the announced bytes.
// Replies are cut at kMaxReplyUnits code units, never inside a surrogate pair.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace bridge {

constexpr size_t kMaxReplyUnits = 1023;
constexpr size_t kFrameHeaderBytes = 4;

// How many units of `text` a reply carries: at most kMaxReplyUnits; a cut
// that would split a surrogate pair drops the pair's first half too.
inline size_t ReplyUnits(const std::u16string& text) {
    if (text.size() <= kMaxReplyUnits) return text.size();
    size_t length = kMaxReplyUnits;
    char16_t last = text[length - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --length;  // a high surrogate whose pair is cut off
    return length;
}

// Header and payload of one frame, ready for one write; the text is copied
// once, straight into the frame.
inline std::string EncodeReplyFrame(const std::u16string& reply) {
    const size_t units = ReplyUnits(reply);
    uint32_t bytes = static_cast<uint32_t>(units * 2);
    std::string frame;
    frame.reserve(kFrameHeaderBytes + bytes);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((bytes >> (8 * i)) & 0xFF));
    if constexpr (std::endian::native == std::endian::little) {
        // The units in memory are already the payload's bytes.
        frame.append(reinterpret_cast<const char*>(reply.data()), bytes);
    } else {
        for (size_t i = 0; i < units; ++i) {
            frame.push_back(static_cast<char>(reply[i] & 0xFF));
            frame.push_back(static_cast<char>((reply[i] >> 8) & 0xFF));
        }
    }
    return frame;
}

// The payload length a frame header announces (the first 4 bytes).
inline uint32_t DecodeFrameLength(const unsigned char* header) {
    return static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
           (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
}

// The reply text of a payload of UTF-16LE units.
inline std::u16string DecodeReplyPayload(const unsigned char* payload, size_t bytes) {
    std::u16string text(bytes / 2, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (!text.empty()) std::memcpy(text.data(), payload, text.size() * 2);
    } else {
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
    }
    return text;
}

}  // namespace bridge
