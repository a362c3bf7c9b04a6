/*
 * Maps one key input to an action with no state of its own, so the handler and tests can call it
 * on plain values.
 */
#include "modules/main/video/video_key_rule.h"

#include <Qt>

#include <algorithm>

namespace VideoKeyRule {

Result decide(const Input& in) {
    if (in.kind == Kind::release || !in.fullscreen || in.dialogOpen)
        return {};
    switch (in.key) {
    case Qt::Key_Left:
        // Clamped at the start: at 3000 ms, Left seeks to 0.
        return {Action::seek, std::max<qint64>(0, in.positionMs - seekStepMs), true};
    case Qt::Key_Right:
        if (in.durationMs <= 0)
            return {Action::none, 0, true};
        return {Action::seek, std::min(in.durationMs, in.positionMs + seekStepMs), true};
    case Qt::Key_Space:
        return {Action::playOrPause, 0, true};
    default:
        return {};
    }
}

} // namespace VideoKeyRule
