import QtQuick
import Sonavell

// The open menu of a ZDropdown, in the overlay layer. Its barrier covers
// the whole layer (the trigger included): a press outside the list closes
// the menu without a choice, and the release never reaches the trigger.
// The list sits centred under the trigger; when it does not fit below and
// there is more room above, it opens above; either way it stays inside the
// window and is capped to the room, scrolling the rest.
Item {
    id: root

    property Item trigger
    readonly property var items: trigger ? trigger.items : []
    readonly property color _base: trigger ? Kit.alpha(trigger.color, 255) : "white"
    readonly property real rowHeight: 20

    anchors.fill: parent
    z: 20000

    // The trigger's box in this layer, read once: the menu is built on open.
    readonly property rect _anchor: {
        const p = trigger.mapToItem(root, 0, 0)
        return Qt.rect(p.x, p.y, trigger.width, trigger.height)
    }
    readonly property real _full: items.length * rowHeight + 4
    readonly property real _below: height - (_anchor.y + _anchor.height)
    readonly property real _above: _anchor.y
    readonly property bool above: _full > _below && _above > _below

    // Takes the hover too, so that nothing below reacts while it is open.
    MouseArea {
        objectName: "barrier"
        readonly property bool coversFileDrops: true
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: root.trigger.close()
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: panel
        objectName: "menuPanel"
        width: root.trigger.width
        height: Math.min(root._full, Math.max(0, root.above ? root._above : root._below))
        x: Math.max(0, Math.min(root._anchor.x + (root._anchor.width - width) / 2, root.width - width))
        y: root.above ? root._anchor.y - height : root._anchor.y + root._anchor.height
        color: "#1B1B1B"
        border.width: 1
        border.color: Kit.alpha(root._base, 60)
        radius: 1

        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        ListView {
            id: list
            objectName: "list"
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            model: root.items
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                readonly property bool usable: modelData.enabled !== false
                readonly property bool hovered: usable && hover.containsMouse
                objectName: "item" + index
                width: list.width
                height: root.rowHeight

                Rectangle {
                    anchors.fill: parent
                    color: Kit.alpha(root._base, 20)
                    visible: row.hovered
                }
                KitText {
                    objectName: "label"
                    x: 10
                    width: parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: row.modelData.label
                    font.pixelSize: 12
                    color: Kit.alpha(root._base, !row.usable ? 60 : row.hovered ? 255 : 220)
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (row.usable) root.trigger._choose(row.modelData.value)
                }
            }
        }
    }
}
