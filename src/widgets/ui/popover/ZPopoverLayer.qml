import QtQuick
import Sonavell

// The open state of a ZPopover: a barrier over the whole window that closes
// the menu on any press outside the panels, the top panel under the button,
// and every submenu panel (panels place their submenus in this layer).
Item {
    id: root

    property Item popover
    readonly property var items: popover ? popover.items : []
    readonly property color markColor: popover ? popover.color : "white"
    readonly property int panelWidth: 180

    anchors.fill: parent
    z: 20000

    // The button's box in this layer, read once on open.
    readonly property rect anchorBox: {
        const p = popover.mapToItem(root, 0, 0)
        return Qt.rect(p.x, p.y, popover.width, popover.height)
    }

    // A submenu panel in this layer; its opener destroys it.
    function makePanel(props) {
        props.host = root
        return panelComponent.createObject(root, props)
    }
    Component {
        id: panelComponent
        ZPopoverPanel {}
    }

    function closeAll() {
        if (popover)
            popover.close()
    }

    MouseArea {
        objectName: "barrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: root.closeAll()
        onWheel: (wheel) => wheel.accepted = true
    }

    ZPopoverPanel {
        objectName: "topPanel"
        host: root
        items: root.items
        x: Math.max(0, root.anchorBox.x + root.anchorBox.width - root.panelWidth)
        y: root.anchorBox.y + root.anchorBox.height
    }
}
