/*
 * Linux definitions of the platform factories: window control wraps the given Qt window in a
 * LinuxWindowControl, and the system media controls are an MprisService driven by the session.
 */
#include "platform/platform_factories.h"

#include "platform/linux/linux_window_control.h"
#include "platform/linux/mpris_service.h"

namespace platform {

std::unique_ptr<WindowControl> createWindowControl(QWindow* window) {
    return std::make_unique<LinuxWindowControl>(window);
}

QObject* createSystemMediaControls(MediaSession* session, QObject* parent) {
    // Returned as a plain QObject pointer; with a non-null parent, Qt's parent ownership deletes
    // it along with the parent.
    return new MprisService(session, parent);
}

} // namespace platform
