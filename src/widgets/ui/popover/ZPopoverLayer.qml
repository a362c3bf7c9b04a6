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
    // The narrowest a panel is; one whose rows need more grows to them, up
    // to the width of the window.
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

    // Closes the last submenu of the open chain; false when none is open.
    function closeInnermostSub() {
        let panel = topPanel
        if (!panel.sub)
            return false
        while (panel.sub && panel.sub.sub)
            panel = panel.sub
        panel.closeSub()
        return true
    }

    // Takes the hover too: nothing below lights up or shows its tooltip
    // while the menu is open.
    MouseArea {
        objectName: "barrier"
        readonly property bool coversFileDrops: true
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: root.closeAll()
        onWheel: (wheel) => wheel.accepted = true
    }

    ZPopoverPanel {
        id: topPanel
        objectName: "topPanel"
        host: root
        items: root.items
        x: Math.max(0, root.anchorBox.x + root.anchorBox.width - width)
        y: root.anchorBox.y + root.anchorBox.height
    }
}
