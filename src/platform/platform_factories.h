#pragma once

#include "platform/window_control.h"

#include <memory>

class MediaSession;
class QObject;
class QWindow;

// The implementations of the seams that wrap Qt objects, chosen when the
// program is built: each platform folder defines these for its own system,
// so portable code names no platform's classes.
namespace platform {

// Window control over the program's top-level window.
std::unique_ptr<WindowControl> createWindowControl(QWindow* window);

// The system media controls, driven by `session` and owned by `parent`;
// null where the system offers none.
QObject* createSystemMediaControls(MediaSession* session, QObject* parent);

} // namespace platform
