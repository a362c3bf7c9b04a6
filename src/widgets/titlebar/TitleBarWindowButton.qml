import QtQuick
import Sonavell

// A 40 x 30 window button: the 14-px asset, brighter on a faint white box
// while hovered (the close button too).
Item {
    id: root

    property string asset
    property string tooltip

    signal tap()

    // The hover as the pointer's position gives it: a press does not make
    // the button hovered, so the look cannot outlast the pointer.
    readonly property bool _hovered: hover.hovered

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

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: root.tap()
    }

    ZTooltip {
        message: root.tooltip
    }
}
