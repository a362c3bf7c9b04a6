import QtQuick
import Sonavell

// One floating panel of a popover, the top one or a submenu. Rows are
// repeated over the item count, not the items, so a rebuilt list keeps the
// hovered row and the open submenu. A submenu opens to the left of its row,
// top edges aligned, in the layer; it reads its rows from this panel's
// current items and closes when its parent row no longer has children.
Item {
    id: root

    property Item host
    property var items: []
    property int hoveredIndex: -1
    property int openIndex: -1
    // The open submenu panel, else null.
    property Item sub: null

    readonly property var openChildren: openIndex >= 0 && openIndex < items.length && items[openIndex]
        && !items[openIndex].isDivider && items[openIndex].children ? items[openIndex].children : []

    // As wide as its widest row, from the panel width up to the window's.
    readonly property real widest: {
        let w = 0
        for (let i = 0; i < repeater.count; ++i) {
            const row = repeater.itemAt(i)
            if (row)
                w = Math.max(w, row.implicitWidth)
        }
        return w
    }
    width: Math.min(host.width, Math.max(host.panelWidth, Math.ceil(widest)))
    height: rows.implicitHeight

    // After the change settles: closing inside the notification would feed
    // back into the binding that is being evaluated.
    onOpenChildrenChanged: if (sub && openChildren.length === 0) Qt.callLater(_dropEmptySub)
    function _dropEmptySub() {
        if (sub && openChildren.length === 0)
            closeSub()
    }

    function rowAt(i) { return repeater.itemAt(i) }
    function openSub(i) {
        closeSub()
        const item = items[i]
        if (!item || !item.children || item.children.length === 0)
            return
        const row = rowAt(i)
        if (!row || row.width <= 0)
            return
        const p = row.mapToItem(host, 0, 0)
        openIndex = i
        const panel = host.makePanel({ y: p.y })
        // Bound, not copied: the submenu follows the owner's rebuilt lists.
        panel.items = Qt.binding(() => root.openChildren)
        // Its right edge against this panel's left, however wide its rows.
        panel.x = Qt.binding(() => p.x - panel.width)
        sub = panel
    }
    function closeSub() {
        if (sub) {
            sub.visible = false
            sub.destroy()
        }
        sub = null
        openIndex = -1
    }
    function clicked(i) {
        const item = items[i]
        if (!item)
            return
        if (item.children && item.children.length > 0) {
            if (openIndex === i)
                closeSub()
            else
                openSub(i)
            return
        }
        if (typeof item.onTap === "function")
            item.onTap()
        else if (typeof item.tap === "function")
            item.tap()
        if (!item.keepOpen)
            host.closeAll()
    }

    Component.onDestruction: closeSub()

    KitShadow {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 130 / 255)
        blur: 24
        spread: 4
        radius: 8
    }
    Rectangle {
        objectName: "panelBackground"
        anchors.fill: parent
        color: "#1B1B1B"
        radius: 8
        border.width: 1
        border.color: Kit.alpha("white", 25)
        clip: true

        // Swallows presses between rows, so they do not reach the barrier.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        Column {
            id: rows
            width: parent.width
            Repeater {
                id: repeater
                model: root.items.length
                delegate: ZPopoverRow {
                    required property int index
                    panel: root
                    rowIndex: index
                    item: root.items[index]
                    width: rows.width
                }
            }
        }
    }
}
