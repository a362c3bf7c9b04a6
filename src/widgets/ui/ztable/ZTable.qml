import QtQuick
import Sonavell

// The kit's track table: a 31-px header above 26-px rows, both in one
// horizontal scroller so the header always moves sideways with the rows.
// Rows, sort and scroll targets come from the C++ row model; the visible
// columns and their stored layout from the columns model.
//
// Neither scroller flicks on a mouse drag (presses belong to rows, headers and
// handles); the wheel scrolls both.
Item {
    id: table

    property ZTableModel rows
    property ZTableColumns columns
    property color accent: AppState.displayedAccent

    readonly property real rowHeight: 26
    readonly property real headerHeight: 31
    readonly property real _totalWidth: columns ? columns.totalWidth : 0
    readonly property real _availableWidth: isFinite(width) ? width : 0
    readonly property real _contentWidth: Math.max(_totalWidth, _availableWidth)

    property int _draggingCol: -1
    property int _dragOverCol: -1
    readonly property string _columnDragKey: "application/x-sonavell-ztable-column"
    readonly property alias _hScroll: hScroll
    readonly property alias _vScroll: list
    readonly property alias _chip: chip
    property real _keptY: 0

    clip: true

    function _onSort(columnId) { rows.cycleSort(columnId) }

    function _reorderCol(from, to) {
        _dragOverCol = -1
        _draggingCol = -1
        columns.move(from, to)
    }

    // Brings the row to the top of the list, or as far as the list scrolls.
    // The list's origin moves when rows change above the view, so targets are
    // taken from it.
    function _scrollToKey(key) {
        if (!rows || list.height <= 0)
            return
        const position = rows.positionOf(key)
        if (position < 0)
            return
        list.forceLayout()
        const top = list.originY
        const bottom = top + Math.max(0, list.contentHeight - list.height)
        scrollAnimation.stop()
        scrollAnimation.to = Math.min(Math.max(top + position * rowHeight, top), bottom)
        scrollAnimation.start()
    }

    function _scrollBy(dx, dy) {
        const maxX = Math.max(0, hScroll.contentWidth - hScroll.width)
        hScroll.contentX = Math.min(Math.max(hScroll.contentX + dx, 0), maxX)
        const top = list.originY
        const bottom = top + Math.max(0, list.contentHeight - list.height)
        list.contentY = Math.min(Math.max(list.contentY + dy, top), bottom)
    }

    function _prepareChip(cell, x, y) {
        const p = cell.mapToItem(table, 0, 0)
        chip.fromIndex = cell.index
        chip.title = cell.title
        chip.x = p.x
        chip.y = p.y + (headerHeight - chip.height) / 2
        chip.Drag.hotSpot.x = x
        chip.Drag.hotSpot.y = y - (headerHeight - chip.height) / 2
    }

    function _beginColumnDrag(index) {
        _draggingCol = index
        chip.dragging = true
    }

    function _endColumnDrag() {
        chip.dragging = false
        _draggingCol = -1
        _dragOverCol = -1
    }

    // The cells role of the rows follows the visible columns.
    Binding {
        target: table.rows
        property: "columns"
        value: table.columns
        when: table.rows !== null
    }

    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
    }

    // A reset (rows replaced in another order) would put the list back at
    // the top: keep the position.
    Connections {
        target: table.rows
        function onModelAboutToBeReset() {
            scrollAnimation.stop()
            table._keptY = list.contentY - list.originY
        }
        function onResetFinished() {
            list.forceLayout()
            const bottom = Math.max(0, list.contentHeight - list.height)
            list.contentY = list.originY + Math.min(table._keptY, bottom)
        }
    }

    WheelHandler {
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            let dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 120 * 3 * table.rowHeight
            let dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 3 * table.rowHeight
            if ((event.modifiers & Qt.ShiftModifier) && dx === 0) {
                dx = dy
                dy = 0
            }
            table._scrollBy(-dx, -dy)
        }
    }

    Flickable {
        id: hScroll
        objectName: "hScroll"
        anchors.fill: parent
        contentWidth: table._contentWidth + 1
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: false
        clip: true

        Item {
            id: box
            width: hScroll.contentWidth
            height: hScroll.height

            Rectangle {
                id: header
                objectName: "header"
                width: parent.width
                height: table.headerHeight
                color: AppTheme.panel

                Row {
                    height: parent.height
                    Repeater {
                        model: table.columns
                        delegate: ZTableHeaderCell {
                            ztable: table
                        }
                    }
                }

                Repeater {
                    model: table.columns
                    delegate: ZTableResizeHandle {
                        height: header.height
                        columns: table.columns
                        accent: table.accent
                    }
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Kit.alpha(table.accent, 20)
                }
            }

            Rectangle {
                y: table.headerHeight
                width: parent.width
                height: parent.height - y
                color: AppTheme.panel

                ListView {
                    id: list
                    objectName: "rowList"
                    anchors.fill: parent
                    model: table.rows
                    reuseItems: true
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    delegate: Item {
                        id: row
                        required property int index
                        required property var cells
                        width: ListView.view.width
                        height: table.rowHeight

                        Row {
                            height: parent.height
                            Repeater {
                                model: table.columns
                                delegate: KitText {
                                    required property int index
                                    required property real columnWidth
                                    width: columnWidth
                                    height: row.height
                                    leftPadding: 6
                                    rightPadding: 6
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    clip: true
                                    font.pixelSize: 12
                                    color: Kit.alpha("white", 180)
                                    text: row.cells[index] ?? ""
                                }
                            }
                        }

                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: Kit.alpha("white", 8)
                        }
                    }
                }
            }
        }
    }

    ZTableScrollBar {
        id: vbar
        objectName: "vScrollBar"
        target: list
        accent: table.accent
        anchors.right: parent.right
        y: table.headerHeight
        width: 6
        height: parent.height - y
    }

    ZTableScrollBar {
        id: hbar
        objectName: "hScrollBar"
        target: hScroll
        horizontal: true
        accent: table.accent
        anchors.bottom: parent.bottom
        width: parent.width
        height: 6
    }

    Rectangle {
        id: chip
        objectName: "columnChip"
        property int fromIndex: -1
        property string title
        property bool dragging: false

        visible: dragging
        z: 100
        height: 26
        width: chipText.implicitWidth + 16
        color: Kit.alpha(table.accent, 55)
        border.width: 1
        border.color: Kit.alpha(table.accent, 140)
        Drag.active: dragging
        Drag.keys: [table._columnDragKey]

        KitText {
            id: chipText
            x: 8
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: chip.title
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: table.accent
        }
    }
}
