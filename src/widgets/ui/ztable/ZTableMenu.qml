import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as T
import Sonavell

// The rows' context menu: entries {value, label, icon, danger} or dividers,
// opened at a window point to the right and down and kept inside the window.
// No opening animation. A choice carries the context the menu was opened with.
// It is as wide as its widest entry (at least 160 px, at most the window's
// width, longer labels cut short). Modal without a dim: a press outside only
// closes it, and the transparent cover beneath it takes the hover, so nothing
// below reacts while it is open. Escape closes it through MenuStack.
T.Popup {
    id: menu

    property var entries: []
    property var context: null

    signal chosen(string value, var context)

    function open(windowPoint, items, ctx) {
        entries = items
        context = ctx
        // The column places its entries before the next frame; a click on a
        // busy machine can come sooner, and would land on every entry, all
        // still at the top.
        column.forceLayout()
        const p = parent.mapFromItem(null, windowPoint.x, windowPoint.y)
        x = p.x
        y = p.y
        visible = true
    }

    function closeOnEscape() { close() }

    onOpened: MenuStack.push(menu, parent ? parent.Window.window : null)
    onClosed: MenuStack.remove(menu)
    Component.onDestruction: MenuStack.remove(menu)

    padding: 4
    margins: 0
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    enter: null
    exit: null
    // The rows' own widths: the column's implicit width follows the rows'.
    readonly property real _widest: {
        let w = 0
        for (let i = 0; i < rowRepeater.count; ++i) {
            const row = rowRepeater.itemAt(i)
            if (row)
                w = Math.max(w, row.implicitWidth)
        }
        return w
    }
    readonly property real _room: parent && parent.Window.window ? parent.Window.window.width : Infinity
    implicitWidth: Math.min(_room, Math.max(160, Math.ceil(_widest) + leftPadding + rightPadding))

    Overlay.modal: MouseArea {
        readonly property bool coversFileDrops: true
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    background: Rectangle {
        color: "#FF1B1B1B"
        border.width: 1
        border.color: "#FF2A2A2A"
    }

    contentItem: Column {
        id: column
        Repeater {
            id: rowRepeater
            model: menu.entries
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                readonly property bool divider: modelData.divider === true
                objectName: divider ? "menuDivider" : "menuEntry_" + modelData.value
                width: column.width
                implicitWidth: divider ? 0 : label.implicitWidth + 13 + 8 + 24
                height: divider ? 1 : 28

                Rectangle {
                    anchors.fill: parent
                    visible: entry.divider
                    color: "#FF2A2A2A"
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !entry.divider && hover.hovered
                    color: Kit.alpha("white", 16)
                }
                KitIcon {
                    id: icon
                    visible: !entry.divider
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    source: entry.divider ? "" : entry.modelData.icon
                    size: 13
                    color: entry.modelData.danger ? Kit.alpha("#FF5252", 200) : Kit.alpha("white", 138)
                }
                KitText {
                    id: label
                    visible: !entry.divider
                    x: 12 + 13 + 8
                    width: Math.min(implicitWidth, entry.width - x - 12)
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.divider ? "" : entry.modelData.label
                    font.pixelSize: 11
                    color: entry.modelData.danger ? Kit.alpha("#FF5252", 200) : Kit.alpha("white", 179)
                }
                HoverHandler { id: hover; enabled: !entry.divider }
                TapHandler {
                    enabled: !entry.divider
                    // The press is this entry's alone, never shared with one
                    // beneath it.
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: {
                        const value = entry.modelData.value
                        const ctx = menu.context
                        menu.close()
                        menu.chosen(value, ctx)
                    }
                }
            }
        }
    }
}
