/*
 * Decides from a snapshot of the key and the app state whether the main module claims the key and
 * what it does. The checks run in priority order, so Ctrl/Meta+F still works with a search field
 * focused, while a dialog or the mini player blocks every key.
 */
#include "modules/main/main_key_rule.h"

MainKeyRule::Result MainKeyRule::decide(const Input& in) {
    // Releases are never claimed.
    if (in.kind == Kind::release || in.dialogOpen || in.miniPlayer)
        return {};
    const bool modifier = in.modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
    if (in.kind == Kind::press && modifier && in.key == Qt::Key_F)
        return {true, Action::toggleSearch, true};
    // Modifier combinations other than Ctrl/Meta+F pass through unclaimed.
    if (in.searchFocused || modifier)
        return {};
    if (in.kind == Kind::press && in.key == Qt::Key_Escape) {
        if (in.fullscreen)
            return {true, Action::exitFullscreen, true};
        if (in.searchOpen)
            return {true, Action::closeSearch, true};
        // An Escape with nothing to close is consumed but not stopped.
        return {true, Action::none, false};
    }
    // With search closed, every other key is consumed without an action; with it open, only the
    // keys below are left unclaimed.
    if (!in.searchOpen)
        return {true, Action::none, false};
    switch (in.key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return: // Enter
    case Qt::Key_Enter:  // Numpad Enter
        return {};
    default:
        return {true, Action::none, false};
    }
}
