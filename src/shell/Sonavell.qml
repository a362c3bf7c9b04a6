import QtQuick
import Sonavell

// The root view: the application frame the entry point starts.
Rectangle {
    id: root

    // The command-line paths, or undefined when there were none.
    property var launchPaths

    color: "transparent"

    DesktopShell {
        anchors.fill: parent
        launchPaths: root.launchPaths
    }
}
