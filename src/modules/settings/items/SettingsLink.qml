import QtQuick
import Sonavell

// Underlined accent text that opens `url`; brighter under the pointer.
KitText {
    id: root

    property string url
    property color accent: AppState.displayedAccent

    signal open(string url)

    font.pixelSize: 12
    font.underline: true
    color: Kit.alpha(accent, pointer.containsMouse ? 255 : 200)

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open(root.url)
    }
}
