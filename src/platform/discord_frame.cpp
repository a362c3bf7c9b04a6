/*
 * Builds and cuts the frames of the local IPC. encode writes the 8-byte header, opcode then length
 * in little-endian order, in front of the payload. Decoder keeps every appended byte, and next
 * takes one whole frame at a time off the front of that buffer: it checks the header, then waits
 * for the payload, then checks the payload with isValidUtf8.
 */
#include "platform/discord_frame.h"

#include <cstring>

namespace DiscordFrame {

namespace {
// The byte order is set by shifts and not by the host's order, so the header reads the same on any
// machine; 0x00000102 is written as 02 01 00 00.
void putLe32(std::uint8_t* out, std::uint32_t v) {
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
    out[2] = std::uint8_t(v >> 16);
    out[3] = std::uint8_t(v >> 24);
}
std::uint32_t getLe32(const std::uint8_t* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}
} // namespace

std::vector<std::uint8_t> encode(std::uint32_t opcode, std::string_view payload) {
    std::vector<std::uint8_t> out(headerSize + payload.size());
    putLe32(out.data(), opcode);
    // Bytes 4..7 carry the payload length; a 5-byte JSON payload gives 05 00 00 00.
    putLe32(out.data() + 4, std::uint32_t(payload.size()));
    // memcpy is not called for an empty payload, whose data pointer may be null.
    if (!payload.empty())
        std::memcpy(out.data() + headerSize, payload.data(), payload.size());
    return out;
}

void Decoder::append(const std::uint8_t* data, std::size_t size) {
    _buffer.insert(_buffer.end(), data, data + size);
}

Decoder::Status Decoder::next(Frame& out) {
    if (_buffer.size() < headerSize)
        return Status::needMore;
    const std::uint32_t opcode = getLe32(_buffer.data());
    const std::uint32_t length = getLe32(_buffer.data() + 4);
    // The header is judged as soon as its 8 bytes are in, so a bad opcode or an announced length
    // above maxPayload is reported without waiting for the payload or buffering it.
    if (opcode > pong || length > maxPayload)
        return Status::malformed;
    // A header announcing 20 bytes while the buffer holds 20 bytes in all (8 + 12) gives needMore
    // until the buffer reaches 28.
    if (_buffer.size() < headerSize + length)
        return Status::needMore;
    std::string payload(reinterpret_cast<const char*>(_buffer.data() + headerSize), length);
    // The frame's bytes leave the buffer before the UTF-8 check, so the next frame starts at the
    // front even when this one comes back malformed.
    _buffer.erase(_buffer.begin(), _buffer.begin() + std::ptrdiff_t(headerSize + length));
    if (!isValidUtf8(payload))
        return Status::malformed;
    out.opcode = opcode;
    out.payload = std::move(payload);
    return Status::frame;
}

// Walks the text one sequence at a time: the lead byte gives the length and the first bits, each
// continuation byte must match 10xxxxxx and adds 6 bits, and the decoded value is then
// range-checked.
bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // Lead bytes C0 and C1 can only start overlong two-byte forms, and F5..FF can only start
        // values past U+10FFFF, so these ranges leave them out; a stray continuation byte in lead
        // position also falls to the else.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected here, so the loop below never
        // reads past n.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // E2 82 AC passes as U+20AC and moves i on by 3, while E0 80 80 (decoding to 0) and ED A0
        // 80 (decoding to D800) were rejected above.
        i += len;
    }
    return true;
}

} // namespace DiscordFrame
