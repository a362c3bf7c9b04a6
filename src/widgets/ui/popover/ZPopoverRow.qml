import QtQuick
import Sonavell

// One row of a popover panel: a divider (1 px with 3 px above and below),
// or a 32 px row with, left to right, the submenu chevron, the icon, the
// label and, at the right end, the check mark.
Item {
    id: root

    property Item panel
    property int rowIndex: -1
    property var item

    readonly property bool divider: item ? item.isDivider === true : false
    readonly property bool parentRow: !divider && !!item && !!item.children && item.children.length > 0
    readonly property bool hovered: panel.hoveredIndex === rowIndex
    readonly property bool subOpen: panel.openIndex === rowIndex
    readonly property bool marked: !divider && !!item && item.checked === true
    readonly property int labelAlpha: hovered || subOpen ? 230 : 155
    readonly property bool hasIcon: !divider && !!item && (item.icon || "") !== ""

    // What the row needs: side insets, chevron, icon, the whole label, mark.
    implicitWidth: divider ? 0 : 10 + (parentRow ? 21 + 4 : 0) + (hasIcon ? 15 + 8 : 0)
                                 + label.implicitWidth + (marked ? 13 : 0) + 10

    objectName: divider ? "divider" + rowIndex : "row" + rowIndex
    height: divider ? 7 : 32

    Rectangle {
        objectName: "line"
        visible: root.divider
        y: 3
        width: parent.width
        height: 1
        color: Kit.alpha("white", 18)
    }
    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        visible: !root.divider && (root.hovered || root.subOpen)
        color: Kit.alpha("white", 12)
    }

    Row {
        visible: !root.divider
        x: 10
        width: parent.width - 20
        height: parent.height
        KitIcon {
            objectName: "chevron"
            visible: root.parentRow
            anchors.verticalCenter: parent.verticalCenter
            size: 21
            source: root.parentRow ? "assets/icons/ui/chevron_left.svg" : ""
            color: Kit.alpha("white", root.subOpen ? 200 : 100)
        }
        Item { visible: root.parentRow; width: 4; height: 1 }
        KitIcon {
            objectName: "icon"
            visible: root.hasIcon
            anchors.verticalCenter: parent.verticalCenter
            size: 15
            source: root.hasIcon ? root.item.icon : ""
            color: Kit.alpha("white", root.labelAlpha)
        }
        Item { visible: root.hasIcon; width: 8; height: 1 }
        KitText {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - x - (root.marked ? 13 : 0))
            elide: Text.ElideRight
            text: !root.divider && root.item ? (root.item.label || "") : ""
            font.pixelSize: 12
            color: Kit.alpha("white", root.labelAlpha)
        }
        KitIcon {
            objectName: "check"
            visible: root.marked
            anchors.verticalCenter: parent.verticalCenter
            size: 13
            source: root.marked ? "assets/icons/ui/check.svg" : ""
            color: root.panel ? Kit.alpha(root.panel.host.markColor, 200) : "transparent"
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !root.divider
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.ArrowCursor
        onEntered: root.panel.hoveredIndex = root.rowIndex
        onExited: if (root.panel.hoveredIndex === root.rowIndex) root.panel.hoveredIndex = -1
        onClicked: root.panel.clicked(root.rowIndex)
    }
}
