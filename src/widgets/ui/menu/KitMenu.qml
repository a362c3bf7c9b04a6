import QtQuick
import Sonavell

// The kit's pop-up menu at a point, shared by the table, the side panels and
// the text input. Create it in the window's overlay layer with the point
// already mapped into that layer (`opener.mapToItem(Overlay.overlay, x, y)`):
// it covers the layer with a barrier that takes the closing click, so the
// press that closes it never reaches what lies below.
//
// entries: [{ value, label, icon, danger }] or { divider: true }.
// It opens right and down from `point` and moves back inside `bounds` (the
// whole layer when empty). It is as wide as its widest entry, at least 120 px
// and never wider than the bounds, where longer labels are cut short. Escape
// closes it (MenuStack); the barrier also takes the hover, so nothing below
// lights up or shows its tooltip while the menu is open. A close without a choice emits nothing; a choice
// after `opener` is gone is dropped, since its handler belongs to a screen
// that no longer exists. The menu destroys itself when it closes.
Item {
    id: root

    property var entries: []
    property point point
    property rect bounds
    property color background: "#1B1B1B"
    property Item opener: null

    signal chosen(var value)
    signal closed()

    readonly property int rowHeight: 28
    readonly property color danger: "#FF5252"
    readonly property rect _area: bounds.width > 0 && bounds.height > 0 ? bounds
        : Qt.rect(0, 0, width, height)

    anchors.fill: parent
    z: 20000

    function close() {
        if (_closing)
            return
        _closing = true
        MenuStack.remove(root)
        // Hidden at once: the deferred delete would leave the barrier taking
        // clicks until the event loop runs.
        visible = false
        closed()
        destroy()
    }
    function choose(value) {
        const keep = opener !== null
        close()
        if (keep)
            chosen(value)
    }
    property bool _closing: false
    function closeOnEscape() { close() }

    Component.onCompleted: {
        // Rows in their places before the first frame: a click that comes
        // at once must meet the row drawn there, not the last one stacked
        // at the top.
        column.forceLayout()
        MenuStack.push(root, root.Window.window)
    }

    MouseArea {
        objectName: "barrier"
        readonly property bool coversFileDrops: true
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: root.close()
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: panel
        objectName: "menuPanel"
        // The rows' own widths: the column's implicit width follows the rows'
        // widths, which follow the panel's, and would keep it at its minimum.
        readonly property real widest: {
            let w = 0
            for (let i = 0; i < rowRepeater.count; ++i) {
                const row = rowRepeater.itemAt(i)
                if (row)
                    w = Math.max(w, row.implicitWidth)
            }
            return w
        }
        width: Math.min(root._area.width, Math.max(120, Math.ceil(widest)))
        height: column.implicitHeight + 8
        x: Math.max(root._area.x, Math.min(root.point.x, root._area.x + root._area.width - width))
        y: Math.max(root._area.y, Math.min(root.point.y, root._area.y + root._area.height - height))
        color: root.background
        border.width: 1
        border.color: "#2A2A2A"
        radius: 4

        // Rows take the clicks; the panel itself swallows the rest so a click
        // between rows does not close the menu.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        Column {
            id: column
            y: 4
            width: parent.width
            Repeater {
                id: rowRepeater
                model: root.entries
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool divider: modelData.divider === true
                    readonly property color tint: modelData.danger === true ? root.danger : "white"
                    objectName: divider ? "divider" + index : "entry:" + modelData.value
                    width: column.width
                    height: divider ? 1 : root.rowHeight
                    implicitWidth: divider ? 0 : 12 + 13 + 8 + label.implicitWidth + 16

                    Rectangle {
                        anchors.fill: parent
                        visible: row.divider
                        color: "#2A2A2A"
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: !row.divider && hover.containsMouse
                        color: Kit.alpha("white", 12)
                    }
                    KitIcon {
                        objectName: "icon"
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.divider && (row.modelData.icon || "") !== ""
                        size: 13
                        source: row.divider ? "" : (row.modelData.icon || "")
                        color: Kit.alpha(row.tint, row.modelData.danger === true ? 200 : 138)
                    }
                    KitText {
                        id: label
                        objectName: "label"
                        x: 12 + 13 + 8
                        width: Math.min(implicitWidth, row.width - x - 16)
                        elide: Text.ElideRight
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.divider
                        text: row.divider ? "" : row.modelData.label
                        font.pixelSize: 11
                        color: Kit.alpha(row.tint, row.modelData.danger === true ? 200 : 179)
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        // Dividers take their clicks too, so that a click on
                        // one neither chooses nor closes.
                        hoverEnabled: !row.divider
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: if (!row.divider) root.choose(row.modelData.value)
                    }
                }
            }
        }
    }
}
