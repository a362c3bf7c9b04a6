import QtQuick
import Sonavell

// A 40 x 30 window button: the 14-px asset, brighter on a faint white box
// while hovered (the close button too).
Item {
    id: root

    property string asset
    property string tooltip

    signal tap()

    readonly property bool _hovered: area.containsMouse

    width: 40
    height: 30

    Rectangle {
        objectName: "hoverFill"
        anchors.fill: parent
        color: root._hovered ? Kit.alpha("#FFFFFF", 15) : "transparent"
    }

    KitIcon {
        objectName: "icon"
        anchors.centerIn: parent
        source: root.asset
        size: 14
        color: root._hovered ? "#C5C5C5" : Kit.alpha("#C5C5C5", 200)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.tap()
    }

    ZTooltip {
        message: root.tooltip
    }
}
