import QtQuick
import QtQuick.Controls.Basic as T
import Sonavell

// The rows' context menu: entries {value, label, icon, danger} or dividers,
// opened at a window point to the right and down and kept inside the window.
// No opening animation. A choice carries the context the menu was opened with.
T.Popup {
    id: menu

    property var entries: []
    property var context: null

    signal chosen(string value, var context)

    function open(windowPoint, items, ctx) {
        entries = items
        context = ctx
        const p = parent.mapFromItem(null, windowPoint.x, windowPoint.y)
        x = p.x
        y = p.y
        visible = true
    }

    padding: 4
    margins: 0
    modal: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    enter: null
    exit: null
    implicitWidth: Math.max(160, column.implicitWidth + leftPadding + rightPadding)

    background: Rectangle {
        color: "#FF1B1B1B"
        border.width: 1
        border.color: "#FF2A2A2A"
    }

    contentItem: Column {
        id: column
        Repeater {
            model: menu.entries
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                readonly property bool divider: modelData.divider === true
                objectName: divider ? "menuDivider" : "menuEntry_" + modelData.value
                width: Math.max(column.width, implicitWidth)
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
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.divider ? "" : entry.modelData.label
                    font.pixelSize: 11
                    color: entry.modelData.danger ? Kit.alpha("#FF5252", 200) : Kit.alpha("white", 179)
                }
                HoverHandler { id: hover; enabled: !entry.divider }
                TapHandler {
                    enabled: !entry.divider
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
