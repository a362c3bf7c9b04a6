/*
 * Declares the Linux transport, which holds one connected socket descriptor at most.
 */
#pragma once

#include "platform/discord_ipc_transport.h"

// Unix sockets "discord-ipc-N" in a runtime folder (by default
// $XDG_RUNTIME_DIR).
class DiscordIpcLinux final : public DiscordIpcTransport {
public:
    // An empty runtimeDir is replaced by XDG_RUNTIME_DIR once, at construction.
    explicit DiscordIpcLinux(std::string runtimeDir = {});
    ~DiscordIpcLinux() override;

    bool open(int index) override;
    bool isOpen() const override { return _fd >= 0; }
    void close() override;
    bool writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs) override;
    long read(std::uint8_t* data, std::size_t size, int timeoutMs) override;

    // Builds the path only: it checks neither the index nor the path's length.
    std::string endpointPath(int index) const;

private:
    std::string _runtimeDir;
    // -1 while closed; isOpen reads only this.
    int _fd = -1;
};
