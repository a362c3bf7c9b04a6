import QtQuick
import Sonavell

// A 30 x 30 tool button of the title bar: the asset drawn at 18 px (the
// symbols are 48-px drawings), brighter on a faint white box while hovered.
Item {
    id: root

    property string asset
    property string tooltip

    signal tap()

    // The hover as the pointer's position gives it: a press does not make
    // the button hovered, so the look cannot outlast the pointer.
    readonly property bool _hovered: hover.hovered

    width: 30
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
        size: 18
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
