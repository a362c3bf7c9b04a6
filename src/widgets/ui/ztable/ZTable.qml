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

    // Rows.
    property string currentKey
    property bool reorderable: false
    // Owner requests, applied together once per update (see _applyOwnerUpdate).
    property string focusKey
    property int focusGridToken: 0
    property var selectionScope
    // Where the drag chip, the previews and the menus go: the window's
    // content unless the owner names its own overlay.
    property Item overlay: null
    readonly property Item _overlay: overlay ? overlay : (Window.window ? Window.window.contentItem : table)
    readonly property alias selection: selection
    readonly property alias _list: list
    readonly property alias _rowChip: rowChip
    readonly property alias _menu: menu
    // The rows move under the pointer: a scroll bar is held, or the list
    // moved a moment ago (wheel, keys, an animated scroll). Cover previews
    // wait for a pointer that rests.
    readonly property bool scrolling: vbar.pressed || hbar.pressed || scrollSettle.running

    // Optional owner callbacks: null hides their menu entries or drops.
    property var reorder: null
    property var removeFromPlaylist: null
    property var analyzeBpm: null
    property var analyzeKey: null
    property var editMetadata: null

    signal activate(string key, int position)
    signal toggleFavorite(string key)
    signal focusConsumed()
    signal focusSearch()
    signal deleteRequested(string key)
    signal addToQueue(var keys)
    signal playNext(var keys)
    signal addToPlaylist(var keys)
    signal addToNewPlaylist(var keys)
    signal reveal(string key)
    signal fetchArtwork(var keys)
    signal replaceArtwork(var keys)

    property int _dropIndex: -1
    property bool _dropAbove: true
    property bool _dragging: false
    // Where the pointer of the table's own row drag is: the list's y, and
    // whether it is within the table's width.
    property real _dragPointerY: 0
    property bool _dragOverColumns: false
    property string _dragKey
    property string _lastFocusKey
    property int _focusToken: 0
    property var _lastScope
    property bool _ownerUpdatePending: false

    ZTableSelection {
        id: selection
        rows: table.rows
    }

    // Every key the table hands out as a whole-table list.
    function displayKeys() { return rows ? rows.displayKeys() : [] }

    function _rowPressed(key, modifiers) {
        list.forceActiveFocus()
        selection.press(key, modifiers)
    }

    function _rowDoubleClicked(key) {
        selection.selectOnly(key)
        activate(key, rows.positionOf(key))
    }

    function _onGridKey(event) {
        const r = selection.handleKey(event.key)
        event.accepted = r !== ZTableSelection.Unhandled
        if (r === ZTableSelection.Moved) {
            _scrollToKey(selection.anchorKey)
        } else if (r === ZTableSelection.FocusSearch) {
            list.focus = false
            focusSearch()
        } else if (r === ZTableSelection.Activate) {
            activate(selection.anchorKey, rows.positionOf(selection.anchorKey))
        }
    }

    // Owner updates: the scope, then the focus key, then the grid token, in
    // one step however many of them changed.
    onSelectionScopeChanged: _scheduleOwnerUpdate()
    onFocusKeyChanged: _scheduleOwnerUpdate()
    onFocusGridTokenChanged: _scheduleOwnerUpdate()
    function _scheduleOwnerUpdate() {
        if (_ownerUpdatePending || !_created)
            return
        _ownerUpdatePending = true
        Qt.callLater(_applyOwnerUpdate)
    }
    property bool _created: false
    Component.onCompleted: {
        _focusToken = focusGridToken
        _lastScope = selectionScope
        _created = true
        if (focusKey !== "") {
            _lastFocusKey = focusKey
            const key = focusKey
            Qt.callLater(() => {
                selection.selectOnly(key)
                Qt.callLater(() => {
                    table.focusConsumed()
                    table._scrollToKey(key)
                })
            })
        }
    }

    function _applyOwnerUpdate() {
        _ownerUpdatePending = false
        if (selectionScope !== _lastScope) {
            _lastScope = selectionScope
            selection.reset()
        }
        if (focusKey !== "" && focusKey !== _lastFocusKey)
            requestFocus(focusKey)
        if (focusGridToken !== _focusToken) {
            _focusToken = focusGridToken
            if (rows && rows.count > 0) {
                const first = rows.keyAt(0)
                selection.selectOnly(first)
                Qt.callLater(() => {
                    list.forceActiveFocus()
                    table._scrollToKey(first)
                })
            }
        }
    }

    // Selects and reveals a key even when it was asked for before: the owner
    // calls this on each pending-focus notification.
    function requestFocus(key) {
        _lastFocusKey = key
        selection.selectOnly(key)
        Qt.callLater(() => {
            table.focusConsumed()
            table._scrollToKey(key)
        })
    }

    function _dragOver(y) {
        const at = y + list.contentY - list.originY
        const position = Math.floor(at / rowHeight)
        if (position < 0 || position >= rows.count) {
            _dropIndex = -1
            return
        }
        _dropIndex = position
        _dropAbove = at - position * rowHeight < rowHeight / 2
    }

    function _doRowDrop(payload, position, above) {
        _dropIndex = -1
        if (typeof reorder !== "function")
            return
        const order = ZTableRowOps.dropOrder(payload, position, above, rows.displayKeys())
        if (order.length > 0)
            reorder(order)
    }

    function _startRowDrag(key, title, windowPoint) {
        const payload = ZTableRowOps.dragPayload(key, selection.selectedKeys)
        rowChip.payload = payload
        rowChip.text = ZTableRowOps.chipText(payload, title)
        _dragKey = key
        _dragging = true
        _moveRowDrag(windowPoint)
        rowChip.Drag.active = true
    }

    function _moveRowDrag(windowPoint) {
        const p = _overlay.mapFromItem(null, windowPoint.x, windowPoint.y)
        rowChip.x = p.x
        rowChip.y = p.y
        const inTable = table.mapFromItem(null, windowPoint.x, windowPoint.y)
        _dragOverColumns = inTable.x >= 0 && inTable.x < table.width
        _dragPointerY = list.mapFromItem(null, windowPoint.x, windowPoint.y).y
    }

    function _endRowDrag(drop) {
        if (drop)
            rowChip.Drag.drop()
        else
            rowChip.Drag.cancel()
        rowChip.Drag.active = false
        _dragging = false
        _dragKey = ""
        _dropIndex = -1
    }

    function _rowSecondaryClick(key, favorite, windowPoint) {
        if (selection.secondaryClick(key))
            _showMultiSelectMenu(windowPoint, selection.selectedKeys)
        else
            _showRowMenu(windowPoint, key, favorite)
    }

    function _given() {
        return {analyzeBpm: typeof analyzeBpm === "function", analyzeKey: typeof analyzeKey === "function",
                editMetadata: typeof editMetadata === "function",
                removeFromPlaylist: typeof removeFromPlaylist === "function"}
    }

    function _showRowMenu(windowPoint, key, favorite) {
        menu.open(windowPoint, ZTableRowOps.rowMenuFor(key, favorite, _given()), {key: key, keys: [key], multi: false})
    }

    function _showMultiSelectMenu(windowPoint, keys) {
        let favorites = []
        let others = []
        for (const k of keys) {
            const p = rows.positionOf(k)
            if (p < 0)
                continue
            if (rows.isFavoriteAt(p))
                favorites.push(k)
            else
                others.push(k)
        }
        menu.open(windowPoint, ZTableRowOps.multiMenuFor(keys, favorites.length, others.length, _given()),
                  {keys: keys, multi: true, favorites: favorites, others: others})
    }

    function _onMenuChoice(value, context) {
        const keys = context.keys
        const key = context.multi ? "" : context.key
        switch (value) {
        case "play": _rowDoubleClicked(key); break
        case "add_queue": addToQueue(keys); break
        case "play_next": playNext(keys); break
        case "favorite": toggleFavorite(key); break
        case "add_fav": for (const k of context.others) toggleFavorite(k); break
        case "remove_fav": for (const k of context.favorites) toggleFavorite(k); break
        case "add_playlist": addToPlaylist(keys); break
        case "new_playlist": addToNewPlaylist(keys); break
        case "calc_bpm": if (analyzeBpm) analyzeBpm(keys); break
        case "calc_key": if (analyzeKey) analyzeKey(keys); break
        case "fetch_art": fetchArtwork(keys); break
        case "replace_art": replaceArtwork(keys); break
        case "edit_meta": if (editMetadata) editMetadata(keys); break
        case "remove_list":
            if (removeFromPlaylist) {
                removeFromPlaylist(keys)
                selection.remove(keys)
            }
            break
        case "follow_url": Utilities.openUrlExternally(key); break
        case "explore": reveal(key); break
        case "copy_key": Utilities.copyText(key); break
        case "copy_name": Utilities.copyText(rows.titleAt(rows.positionOf(key))); break
        case "delete":
            if (context.multi) {
                for (const k of keys) deleteRequested(k)
                selection.remove(keys)
            } else {
                selection.remove([key])
                deleteRequested(key)
            }
            break
        }
    }

    ZTableMenu {
        id: menu
        parent: table._overlay
        onChosen: (value, context) => table._onMenuChoice(value, context)
    }

    // The chip of a row drag: in the overlay, holding the payload taken at
    // the start (the pressed row's delegate may be pooled mid-drag).
    Rectangle {
        id: rowChip
        objectName: "rowChip"
        property var payload: []
        property string text
        parent: table._overlay
        visible: table._dragging
        z: 1000
        width: chipRow.implicitWidth + 20
        height: chipRow.implicitHeight + 10
        color: "#FF1B1B1B"
        border.width: 1
        border.color: Kit.alpha(table.accent, 160)
        Drag.dragType: Drag.Internal
        Drag.keys: [ZTableRowOps.trackDragKey]
        Drag.source: rowChip

        Row {
            id: chipRow
            x: 10
            y: 5
            spacing: 6
            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                source: "assets/icons/ui/queue_music.svg"
                size: 12
                color: table.accent
            }
            KitText {
                objectName: "rowChipText"
                text: rowChip.text
                font.pixelSize: 10
                font.weight: 600
                color: table.accent
            }
        }
    }

    clip: true

    function _onSort(columnId) { rows.cycleSort(columnId) }

    // The "Columns" chooser, on the content area's dialog host.
    function _showColumnMenu(accent) {
        return DialogHost.open(columnsDialog, {columns: table.columns, accent: accent}, table)
    }

    Component {
        id: columnsDialog
        ZTableColumnsDialog {}
    }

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

    // Back to the first row at once, once the rows now on their way are in.
    function scrollToTop() {
        Qt.callLater(() => {
            scrollAnimation.stop()
            list.forceLayout()
            list.contentY = list.originY
        })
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

    Timer {
        id: scrollSettle
        interval: 250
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
        onContentXChanged: scrollSettle.restart()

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

                // A secondary click anywhere on the header opens the column
                // chooser; other buttons pass through to the cells.
                MouseArea {
                    objectName: "headerMenuArea"
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: table._showColumnMenu(table.accent)
                }
            }

            // The rows' backdrop: the panel colour of what the table lies on
            // (the window's clear colour), not painted again every frame.
            Rectangle {
                y: table.headerHeight
                width: parent.width
                height: parent.height - y
                color: "transparent"

                // Below the last row: a press empties the selection.
                MouseArea {
                    objectName: "belowRows"
                    anchors.fill: parent
                    onPressed: {
                        list.forceActiveFocus()
                        selection.clear()
                    }
                }

                ListView {
                    id: list
                    objectName: "rowList"
                    anchors.fill: parent
                    model: table.rows
                    reuseItems: true
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    onContentYChanged: {
                        scrollSettle.restart()
                        // Rows scrolling under a resting pointer: the drop
                        // goes where the pointer now is.
                        if (rowDrop.containsDrag && rowDrop._accepts)
                            table._dragOver(table._dragPointerY)
                    }

                    delegate: ZTableRow {
                        ztable: table
                    }

                    Keys.onPressed: event => table._onGridKey(event)
                }

                // A row drag that can land here scrolls the rows near the
                // top and bottom edges, as the queue and the playlists do.
                EdgeScroll {
                    view: list
                    active: table._dragging && table._dragOverColumns && rowDrop.enabled
                    pointerY: table._dragPointerY
                }

                DropArea {
                    id: rowDrop
                    objectName: "rowDropArea"
                    anchors.fill: list
                    keys: [ZTableRowOps.trackDragKey]
                    enabled: table.reorderable && table.rows !== null && table.rows.sortColumn === ""
                    property bool _accepts: false
                    onEntered: drag => {
                        _accepts = drag.source && drag.source.payload !== undefined
                            && ZTableRowOps.acceptsPayload(drag.source.payload, table.rows.displayKeys())
                        drag.accepted = _accepts
                        if (_accepts)
                            table._dragOver(drag.y)
                    }
                    onPositionChanged: drag => {
                        if (_accepts)
                            table._dragOver(drag.y)
                    }
                    onExited: table._dropIndex = -1
                    onDropped: drop => {
                        const at = table._dropIndex
                        const above = table._dropAbove
                        if (_accepts && drop.source)
                            table._doRowDrop(drop.source.payload, at, above)
                        table._dropIndex = -1
                        drop.accept()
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
