import QtQuick
import Sonavell

// Accent text that opens `url`, underlined in a fainter line; both at full
// strength under the pointer. Only the text itself is the link, however
// wide the column it stands in.
KitText {
    id: root

    property string url
    property color accent: AppState.displayedAccent

    signal open(string url)

    readonly property bool hovered: pointer.containsMouse

    font.pixelSize: 12
    color: Kit.alpha(accent, hovered ? 255 : 200)

    Rectangle {
        objectName: "underline"
        y: root.baselineOffset + 2
        width: root.contentWidth
        height: 1
        color: Kit.alpha(root.accent, root.hovered ? 255 : 120)
    }
    MouseArea {
        id: pointer
        width: root.contentWidth
        height: root.height
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open(root.url)
    }
}
