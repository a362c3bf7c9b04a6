import QtQuick
import Sonavell

// The root view: the application frame the entry point starts.
Rectangle {
    id: root

    // The command-line paths, or undefined when there were none.
    property var launchPaths

    color: AppTheme.appBackground

    // Title bar area: the window can be moved by it.
    Item {
        id: titleBar
        objectName: "titleBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 30

        DragHandler {
            target: null
            onActiveChanged: if (active) root.Window.window.startSystemMove()
        }
    }

    AppRoot {
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
    }
}
