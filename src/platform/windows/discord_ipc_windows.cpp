// Named pipes "\\.\pipe\discord-ipc-N" through the Win32 file functions, with
// overlapped I/O so every read and write has a time limit.

#include "platform/discord_ipc_transport.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

namespace {

// The SID of the user this process runs as.
std::vector<unsigned char> currentUserSid() {
    std::vector<unsigned char> out;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return out;
    DWORD needed = 0;
    // This first call only reports the buffer size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    if (needed && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const DWORD len = GetLengthSid(user->User.Sid);
        out.resize(len);
        // The SID is copied out because it points into `buffer`, which is freed on return.
        CopySid(len, out.data(), user->User.Sid);
    }
    CloseHandle(token);
    return out;
}

bool ownedByCurrentUser(HANDLE pipe) {
    const std::vector<unsigned char> me = currentUserSid();
    // Without the user's own SID there is nothing to compare against, so the pipe is rejected.
    if (me.empty())
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    // Only a pipe owned by this process's user is accepted.
    const bool same = owner && EqualSid(owner, const_cast<unsigned char*>(me.data()));
    // Frees the descriptor that GetSecurityInfo allocated; `owner` points into it, so the
    // comparison comes first.
    LocalFree(descriptor);
    return same;
}

class DiscordIpcWindows final : public DiscordIpcTransport {
public:
    ~DiscordIpcWindows() override { close(); }

    bool open(int index) override {
        // Opening again first releases any pipe and event already held.
        close();
        if (index < 0 || index > 9)
            return false;
        const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        // SECURITY_IDENTIFICATION: the server may learn who we are but cannot
        // act as us.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                   SECURITY_IDENTIFICATION,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE || h == nullptr)
            return false;
        if (!ownedByCurrentUser(h)) {
            CloseHandle(h);
            return false;
        }
        // A manual-reset event, unsignalled at first, shared by every overlapped read and write;
        // _io resets it before each one.
        _event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!_event) {
            CloseHandle(h);
            return false;
        }
        _pipe = h;
        return true;
    }

    // Only the pipe handle is tested; open() sets the event whenever it sets the pipe.
    bool isOpen() const override { return _pipe != INVALID_HANDLE_VALUE; }

    void close() override {
        if (_pipe != INVALID_HANDLE_VALUE) {
            // Pending overlapped I/O is cancelled before the handle is closed.
            CancelIoEx(_pipe, nullptr);
            CloseHandle(_pipe);
        }
        if (_event)
            CloseHandle(_event);
        _pipe = INVALID_HANDLE_VALUE;
        _event = nullptr;
    }

    bool writeAll(const std::uint8_t* data, std::size_t size, int timeoutMs) override {
        if (!isOpen())
            return false;
        // One deadline covers the whole buffer, and each partial write gets only the time left:
        // with 500 ms given and 300 used, the next chunk has 200 ms.
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs);
        std::size_t done = 0;
        while (done < size) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return false;
            DWORD n = 0;
            if (!_io(true, const_cast<std::uint8_t*>(data) + done, DWORD(size - done), DWORD(deadline - now),
                     n) ||
                n == 0)
                return false;
            done += n;
        }
        return true;
    }

    long read(std::uint8_t* data, std::size_t size, int timeoutMs) override {
        if (!isOpen())
            return -1;
        // Peek first, so a read never waits for bytes that have not arrived
        // longer than the caller allows.
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs);
        // Polls every 5 ms until bytes are waiting or the deadline passes; returns 0 on timeout,
        // -1 on a pipe error, and otherwise the number of bytes read.
        for (;;) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(_pipe, nullptr, 0, nullptr, &waiting, nullptr))
                return -1;
            if (waiting > 0) {
                DWORD n = 0;
                // Never asks for more than is waiting; with size 64 and 20 bytes waiting, it reads
                // 20.
                const DWORD want = DWORD(size < waiting ? size : waiting);
                // Once bytes are waiting, the read itself gets a fixed 1000 ms, whatever timeout
                // the caller gave.
                if (!_io(false, data, want, 1000, n) || n == 0)
                    return -1;
                return long(n);
            }
            if (GetTickCount64() >= deadline)
                return 0;
            Sleep(5);
        }
    }

private:
    bool _io(bool write, std::uint8_t* buffer, DWORD size, DWORD timeoutMs, DWORD& transferred) {
        OVERLAPPED ov{};
        ov.hEvent = _event;
        ResetEvent(_event);
        // With overlapped I/O the count argument is null; the count comes from
        // GetOverlappedResult.
        const BOOL started = write ? WriteFile(_pipe, buffer, size, nullptr, &ov)
                                   : ReadFile(_pipe, buffer, size, nullptr, &ov);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return false;
        // On a timeout or failed wait, the operation is cancelled and then waited for, so the
        // OVERLAPPED on this stack frame is no longer in use when the function returns.
        if (WaitForSingleObject(_event, timeoutMs) != WAIT_OBJECT_0) {
            CancelIoEx(_pipe, &ov);
            GetOverlappedResult(_pipe, &ov, &transferred, TRUE);
            return false;
        }
        // Reached both when the operation finished at once and when it was pending, because the
        // event is signalled on completion in either case.
        return GetOverlappedResult(_pipe, &ov, &transferred, FALSE) != 0;
    }

    HANDLE _pipe = INVALID_HANDLE_VALUE;
    HANDLE _event = nullptr;
};

} // namespace

// The transport starts closed; callers must call open() before reading or writing.
std::unique_ptr<DiscordIpcTransport> makeDiscordIpcTransport() {
    return std::make_unique<DiscordIpcWindows>();
}
