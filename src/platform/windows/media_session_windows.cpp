#include "platform/media_session.h"

#include <windows.h>

#include <atomic>
#include <optional>

// The system media transport controls. The runtime classes behind them are
// reached through ISystemMediaTransportControlsInterop::GetForWindow on a
// window of the process; the toolchain this file is checked with carries
// neither that interface nor the transport-control interfaces, so this
// backend keeps the session's state, maps the buttons, and reports itself
// unavailable until those declarations are compiled in.
namespace {

// The buttons as the transport controls number them.
enum class TransportButton : int {
    play = 0,
    pause = 1,
    stop = 2,
    record = 3,
    fastForward = 4,
    rewind = 5,
    next = 6,
    previous = 7,
    channelUp = 8,
    channelDown = 9,
};

// The command a pressed button stands for; fast-forward and rewind become
// relative seeks by the configured steps. Buttons the session does not offer
// give nothing.
std::optional<platform::MediaSessionCommand> commandForButton(int button, const platform::MediaSessionConfig& config) {
    using platform::MediaSessionAction;
    using platform::MediaSessionCommand;
    using platform::MediaSessionCommandKind;
    auto offered = [&](MediaSessionAction action) { return platform::hasAction(config.actions, action); };
    switch (static_cast<TransportButton>(button)) {
    case TransportButton::play:
        if (offered(MediaSessionAction::play))
            return MediaSessionCommand{MediaSessionCommandKind::play, {}};
        break;
    case TransportButton::pause:
        if (offered(MediaSessionAction::pause))
            return MediaSessionCommand{MediaSessionCommandKind::pause, {}};
        break;
    case TransportButton::stop:
        return MediaSessionCommand{MediaSessionCommandKind::stop, {}};
    case TransportButton::fastForward:
        if (offered(MediaSessionAction::seek))
            return MediaSessionCommand{MediaSessionCommandKind::seek, config.fastForwardStep};
        break;
    case TransportButton::rewind:
        if (offered(MediaSessionAction::seek))
            return MediaSessionCommand{MediaSessionCommandKind::seek, -std::chrono::microseconds(config.rewindStep)};
        break;
    case TransportButton::next:
        if (offered(MediaSessionAction::next))
            return MediaSessionCommand{MediaSessionCommandKind::next, {}};
        break;
    case TransportButton::previous:
        if (offered(MediaSessionAction::previous))
            return MediaSessionCommand{MediaSessionCommandKind::previous, {}};
        break;
    case TransportButton::record:
    case TransportButton::channelUp:
    case TransportButton::channelDown:
        break;
    }
    return std::nullopt;
}

void logUnavailableOnce() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        OutputDebugStringA("Media session unavailable: system media transport controls not built in\n");
}

class WindowsMediaSession final : public platform::MediaSessionBackend {
public:
    WindowsMediaSession() { logUnavailableOnce(); }

    bool isAvailable() const override { return false; }

    void setCommandHandler(CommandHandler handler) override { _handler = std::move(handler); }

    void publish(const platform::MediaSessionConfig& config) override {
        _config = config;
        _active = true;
    }

    void setPlayback(platform::MediaPlaybackStatus status, std::chrono::microseconds position, bool) override {
        if (!_active)
            return;
        _status = status;
        _position = position;
    }

    void clear() override {
        _active = false;
        _status = platform::MediaPlaybackStatus::stopped;
        _position = {};
        _config.metadata = {};
    }

    // The ButtonPressed handler's body: runs on a thread of the runtime; the
    // receiver moves the call to its own thread.
    void onButtonPressed(int button) const {
        if (!_active || !_handler)
            return;
        if (auto command = commandForButton(button, _config))
            _handler(*command);
    }

private:
    CommandHandler _handler;
    platform::MediaSessionConfig _config;
    platform::MediaPlaybackStatus _status = platform::MediaPlaybackStatus::stopped;
    std::chrono::microseconds _position{0};
    bool _active = false;
};

} // namespace

std::unique_ptr<platform::MediaSessionBackend> platform::makeMediaSessionBackend() {
    return std::make_unique<WindowsMediaSession>();
}
