import QtQuick
import Sonavell

// The root view: the application frame the entry point starts.
Rectangle {
    id: root

    // The command-line paths, or undefined when there were none.
    property var launchPaths

    // The window clears to the panel colour and the pages paint their own
    // backgrounds: a full-window fill here would be hidden, yet cost the
    // rasterizer a pass over every pixel each frame.
    color: "transparent"

    DesktopShell {
        anchors.fill: parent
        launchPaths: root.launchPaths
    }
}
