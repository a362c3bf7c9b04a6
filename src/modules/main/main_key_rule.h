#pragma once

#include <QtCore/qnamespace.h>

// The main module's window-wide key rule: opens and closes the library
// search and leaves video full screen, standing aside while a dialog is open
// or a search field has the focus. A pure function of the key and the state
// it reads, so that every case is checked without a window.
class MainKeyRule {
public:
    enum class Kind { press, repeat, release };
    enum class Action { none, toggleSearch, exitFullscreen, closeSearch };

    struct Input {
        Kind kind = Kind::press;
        int key = 0; // Qt::Key
        Qt::KeyboardModifiers modifiers;
        bool dialogOpen = false;
        bool searchFocused = false;
        bool searchOpen = false;
        bool fullscreen = false;
        // The main window is kept, hidden, behind the mini player: its keys
        // must not reach a search nobody sees.
        bool miniPlayer = false;
    };
    struct Result {
        bool consumed = false;
        Action action = Action::none;
        // The key must not also reach the focused item: Ctrl/Meta+F (a table
        // would start its own find) and an Escape the rule acted on.
        bool stop = false;
    };

    static Result decide(const Input& in);
};
