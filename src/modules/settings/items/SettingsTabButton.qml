import QtQuick
import Sonavell

Item {
    id: root

    property string label
    property bool active: false
    property color accent: AppState.displayedAccent

    signal tap()

    implicitWidth: text.implicitWidth + 24

    KitText {
        id: text
        anchors.centerIn: parent
        text: root.label
        font.pixelSize: 10
        font.bold: root.active
        color: root.active ? root.accent : Kit.alpha("white", 120)
    }
    Rectangle {
        visible: root.active
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        color: root.accent
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tap()
    }
}
