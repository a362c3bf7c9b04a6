import QtQuick
import Sonavell

// The kit's check box: a 16 px square without a label of its own. It holds
// no state: a click asks the caller for the opposite value through
// `changed`, and the box shows whatever `value` the caller passes back.
Item {
    id: root

    property bool value: false
    signal changed(bool value)

    readonly property bool hovered: pointer.containsMouse
    // Opaque base colour; each part carries its alpha as opacity so an accent
    // step touches one colour binding per part.
    readonly property color _base: Kit.alpha(AppState.displayedAccent, 255)
    readonly property int _borderAlpha: value ? (hovered ? 255 : 220) : (hovered ? 140 : 80)
    readonly property int _fillAlpha: value ? (hovered ? 220 : 180) : 0

    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16

    Rectangle {
        objectName: "border"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: root._base
        opacity: root._borderAlpha / 255
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        anchors.margins: 2
        color: root._base
        opacity: root._fillAlpha / 255
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: root.changed(!root.value)
    }
}
