#pragma once

// Frames of the Discord client's local IPC: a 32-bit little-endian opcode, a
// 32-bit little-endian payload length, then the payload (UTF-8 JSON). Plain
// C++ so the Windows transport can share it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiscordFrame {

enum Opcode : std::uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

// A peer that announces more than this is not a Discord client we want to
// buffer for; the connection is dropped instead.
inline constexpr std::uint32_t maxPayload = 1u << 20;
inline constexpr std::size_t headerSize = 8;

struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;
};

std::vector<std::uint8_t> encode(std::uint32_t opcode, std::string_view payload);

// Accumulates received bytes and cuts them into frames.
class Decoder {
public:
    enum class Status { frame, needMore, malformed };

    void append(const std::uint8_t* data, std::size_t size);
    // Takes the next whole frame out of the buffer. `malformed` (an unknown
    // opcode, a length above maxPayload, a payload that is not UTF-8) is
    // final: the caller closes the connection.
    Status next(Frame& out);
    void clear() { _buffer.clear(); }
    std::size_t buffered() const { return _buffer.size(); }

private:
    std::vector<std::uint8_t> _buffer;
};

bool isValidUtf8(std::string_view text);

} // namespace DiscordFrame
