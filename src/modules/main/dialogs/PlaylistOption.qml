import QtQuick
import Sonavell

// One choice of the ADD TO PLAYLIST dialog.
Item {
    id: option

    property string icon
    property string label
    property color accent: AppState.displayedAccent
    property bool selected: false
    readonly property bool hovered: pointer.containsMouse

    signal tap()

    implicitHeight: Math.max(13, text.implicitHeight) + 14

    Rectangle {
        anchors.fill: parent
        color: option.selected ? Kit.alpha(option.accent, 20)
             : option.hovered ? Qt.rgba(1, 1, 1, 8 / 255) : "transparent"
        Behavior on color { ColorAnimation { duration: 80 } }
    }
    Rectangle {
        objectName: "selectedBar"
        width: 2
        height: parent.height
        color: option.accent
        visible: option.selected
    }
    KitIcon {
        id: glyph
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        source: option.icon
        size: 13
        color: option.selected ? Kit.alpha(option.accent, 255) : Qt.rgba(1, 1, 1, 120 / 255)
    }
    KitText {
        id: text
        objectName: "label"
        anchors { left: glyph.right; leftMargin: 8; right: parent.right; rightMargin: 8 }
        anchors.verticalCenter: parent.verticalCenter
        text: option.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
        color: option.selected ? Kit.alpha(option.accent, 255) : Qt.rgba(1, 1, 1, 180 / 255)
        Behavior on color { ColorAnimation { duration: 80 } }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: option.tap()
    }
}
