/*
 * Implements the transport over Unix stream sockets named discord-ipc-0 to discord-ipc-9 in a
 * runtime folder. open checks that both the socket file and the connected peer belong to the
 * effective user. The socket is non-blocking, so writeAll and read loop over send and recv. They
 * wait with poll against a steady-clock deadline taken from the caller's time-out.
 */
#include "platform/linux/discord_ipc_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace {
// Milliseconds left until the deadline, clamped at 0, so a passed deadline reads as no time left
// and never as a negative poll time-out, which would wait forever.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? int(left) : 0;
}
} // namespace

std::unique_ptr<DiscordIpcTransport> makeDiscordIpcTransport() {
    return std::make_unique<DiscordIpcLinux>();
}

DiscordIpcLinux::DiscordIpcLinux(std::string runtimeDir) : _runtimeDir(std::move(runtimeDir)) {
    // An empty folder from the caller falls back to XDG_RUNTIME_DIR; when that is unset too, the
    // folder stays empty and every open fails.
    if (_runtimeDir.empty()) {
        if (const char* dir = std::getenv("XDG_RUNTIME_DIR"))
            _runtimeDir = dir;
    }
}

DiscordIpcLinux::~DiscordIpcLinux() {
    close();
}

std::string DiscordIpcLinux::endpointPath(int index) const {
    return _runtimeDir + "/discord-ipc-" + std::to_string(index);
}

bool DiscordIpcLinux::open(int index) {
    // Any earlier connection is closed first, so a failed open leaves the transport closed.
    close();
    if (_runtimeDir.empty() || index < 0 || index > 9)
        return false;
    const std::string path = endpointPath(index);
    sockaddr_un addr{};
    // sun_path must hold the path and its terminating zero, so a path exactly as long as the array
    // does not fit.
    if (path.size() >= sizeof(addr.sun_path))
        return false;

    // lstat: a symbolic link is not followed, so the check below is about the
    // socket itself and not about whatever a link points to.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return false;

    // SOCK_CLOEXEC keeps the descriptor out of child processes; SOCK_NONBLOCK makes send and recv
    // return at once, and poll does the waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    // The file could have been swapped between lstat and connect: the process
    // on the other end must run as us too.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    _fd = fd;
    return true;
}

void DiscordIpcLinux::close() {
    if (_fd >= 0)
        ::close(_fd);
    // Set to -1 so a second close, or the destructor after close, does not close the same number
    // again.
    _fd = -1;
}

bool DiscordIpcLinux::writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs) {
    if (_fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(_fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full send buffer waits for room with poll, but only while the deadline lasts; with
        // timeoutMs 0 the first EAGAIN ends the write as failed, even after part of it was sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{_fd, POLLOUT, 0};
            const int left = remainingMs(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLHUP)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

long DiscordIpcLinux::read(std::uint8_t* data, std::size_t size, int timeoutMs) {
    if (_fd < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // recv is tried before any wait, so bytes already queued come back even with timeoutMs 0.
        const ssize_t n = ::recv(_fd, data, size, 0);
        if (n > 0)
            return long(n);
        // A return of 0 from recv means the peer closed its end, so it is reported as -1 and not
        // as nothing yet.
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        const int left = remainingMs(deadline);
        if (left == 0)
            return 0;
        pollfd p{_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        // An interrupted poll goes back to recv with whatever time remains.
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0)
            return 0;
    }
}
