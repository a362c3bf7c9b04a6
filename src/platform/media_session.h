#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The operating system's media transport controls (the now-playing panel and
// the keyboard's media keys). The process publishes one session: what plays,
// whether it plays and where, and the system hands back the buttons pressed.
// Plain C++ so that every platform can implement it; the Qt side lives in
// player/media_session_bridge.*.
namespace platform {

// What the now-playing panel shows for the loaded file.
struct MediaSessionMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::chrono::microseconds duration{0};
    // The encoded cover (JPEG, PNG, ...) as embedded in the file; empty: none.
    std::vector<std::uint8_t> artwork;
    bool operator==(const MediaSessionMetadata&) const = default;
};

enum class MediaSessionAction : std::uint32_t {
    play = 1u << 0,
    pause = 1u << 1,
    playPause = 1u << 2,
    stop = 1u << 3,
    next = 1u << 4,
    previous = 1u << 5,
    seek = 1u << 6,
};

constexpr std::uint32_t operator|(MediaSessionAction a, MediaSessionAction b) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t operator|(std::uint32_t a, MediaSessionAction b) {
    return a | static_cast<std::uint32_t>(b);
}
constexpr bool hasAction(std::uint32_t actions, MediaSessionAction action) {
    return (actions & static_cast<std::uint32_t>(action)) != 0;
}

// On an interruption (a call, another app taking the audio focus).
enum class MediaSessionInterruption { none, pauseAndResume };

// The session as the player registers it. The defaults are the player's own
// configuration for the whole run; only `metadata` changes with the file.
struct MediaSessionConfig {
    std::string applicationName = "Sonavell";
    MediaSessionMetadata metadata;
    std::uint32_t actions = MediaSessionAction::play | MediaSessionAction::pause |
                            MediaSessionAction::playPause | MediaSessionAction::next |
                            MediaSessionAction::previous | MediaSessionAction::seek;
    bool favourite = false;
    MediaSessionInterruption interruption = MediaSessionInterruption::pauseAndResume;
    std::chrono::milliseconds fastForwardStep{15000};
    std::chrono::milliseconds rewindStep{15000};
    std::vector<double> playbackRates{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    // The system does not move through a playlist by itself: Next and
    // Previous always come back to the program.
    bool automaticPlaylistNavigation = false;
    bool operator==(const MediaSessionConfig&) const = default;
};

enum class MediaPlaybackStatus { stopped, playing, paused };

enum class MediaSessionCommandKind {
    play,
    pause,
    playPause,
    stop,
    seek,        // relative: `position` is the offset, negative backwards
    setPosition, // absolute: `position` from the start of the file
    next,
    previous,
};

struct MediaSessionCommand {
    MediaSessionCommandKind kind = MediaSessionCommandKind::play;
    std::chrono::microseconds position{0};
    bool operator==(const MediaSessionCommand&) const = default;
};

// One platform's connection to the media controls. A backend that cannot
// reach the system (no session bus, no media controls) stays usable and does
// nothing: every call is safe and `isAvailable` is false.
class MediaSessionBackend {
public:
    using CommandHandler = std::function<void(const MediaSessionCommand&)>;

    virtual ~MediaSessionBackend() = default;

    virtual bool isAvailable() const = 0;

    // Called with every button the system hands back. A backend may call it
    // from a thread of its own; the receiver moves the call where it belongs.
    virtual void setCommandHandler(CommandHandler handler) = 0;

    // Shows the session with this configuration (again: replaces it).
    virtual void publish(const MediaSessionConfig& config) = 0;
    // The status and the position at this moment; `jumped` when the position
    // moved by a seek rather than by playing on.
    virtual void setPlayback(MediaPlaybackStatus status, std::chrono::microseconds position, bool jumped) = 0;
    // Takes the session off: nothing plays, no buttons offered.
    virtual void clear() = 0;
};

// The platform's backend: MPRIS on the session bus on Linux, the system media
// transport controls on Windows.
std::unique_ptr<MediaSessionBackend> makeMediaSessionBackend();

} // namespace platform
