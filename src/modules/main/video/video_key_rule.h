#pragma once

#include <QtGlobal>

// What the video view does with a key in full screen: Left and Right seek
// 5 s within the video, Space plays or pauses. Releases, keys outside full
// screen and keys under a dialog are left to others.
namespace VideoKeyRule {

enum class Kind { press, repeat, release };
enum class Action { none, seek, playOrPause };

constexpr qint64 seekStepMs = 5000;

struct Input {
    Kind kind = Kind::press;
    int key = 0;
    bool fullscreen = false;
    bool dialogOpen = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
};

struct Result {
    Action action = Action::none;
    qint64 seekToMs = 0;
    bool consumed = false;
};

// A Right arrow while the duration is still unknown (0) is taken but does not
// seek: clamping to an unknown end would jump back to the start.
Result decide(const Input& in);

} // namespace VideoKeyRule
