import QtQuick
import Sonavell

// Minimise, maximise-or-restore and close. The middle button follows the
// window's real state, which WindowChrome reads on every state event.
Row {
    id: root

    readonly property bool _isMaximized: WindowChrome.maximized

    TitleBarWindowButton {
        objectName: "minimizeButton"
        asset: "assets/icons/titlebar/minimize.svg"
        tooltip: "Minimize"
        onTap: WindowChrome.minimize()
    }
    TitleBarWindowButton {
        objectName: "maximizeButton"
        asset: root._isMaximized ? "assets/icons/titlebar/restore.svg" : "assets/icons/titlebar/maximize.svg"
        tooltip: root._isMaximized ? "Restore" : "Maximize"
        onTap: root._isMaximized ? WindowChrome.unmaximize() : WindowChrome.maximize()
    }
    TitleBarWindowButton {
        objectName: "closeButton"
        asset: "assets/icons/titlebar/close.svg"
        tooltip: "Close"
        // Closing is intercepted by the window listener, which ends the run.
        onTap: WindowChrome.close()
    }
}
