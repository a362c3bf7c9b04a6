#pragma once

// The byte pipe to a locally running Discord client: a named pipe on Windows,
// a Unix socket on Linux. Endpoints are numbered 0 to 9; the caller walks them.
// Plain C++ (no Qt) so both sides compile everywhere they are checked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class DiscordIpcTransport {
public:
    virtual ~DiscordIpcTransport() = default;

    // Opens endpoint `index`. False when it does not exist, refuses, or is not
    // owned by the user running the player (another user's endpoint could read
    // what we publish or feed us anything).
    virtual bool open(int index) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Writes every byte within `timeoutMs`; false on failure or time-out.
    virtual bool writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs) = 0;

    // Waits at most `timeoutMs` (0: only what is already there) and reads up
    // to `size` bytes. Returns the count read, 0 when nothing arrived in time,
    // or -1 when the peer closed or the read failed.
    virtual long read(std::uint8_t* data, std::size_t size, int timeoutMs) = 0;
};

// The platform's transport.
std::unique_ptr<DiscordIpcTransport> makeDiscordIpcTransport();
