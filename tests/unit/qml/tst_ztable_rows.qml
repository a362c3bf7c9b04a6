import QtQuick
import QtTest
import Sonavell
import SonavellTest

// Rows as a user drives them: presses and keys select, rows drag out with
// their payload, drops reorder only an unsorted reorderable table, menus
// hand their choices to the owner, and owner focus requests apply in order.
Item {
    id: stage
    width: 900
    height: 500

// Reads the clipboard back by pasting into it.
TextInput { id: clipProbe; width: 10; height: 10; visible: false }

TestCase {
    id: testCase
    name: "ZTableRows"
    when: windowShown

    Component {
        id: tableComponent
        ZTable {
            id: t
            property alias fixture: fx
            property var reorders: []
            property var activations: []
            property int searchFocus: 0
            property int consumed: 0
            property var queued: []
            property var deleted: []
            width: 900
            height: 400
            accent: "#40C4FF"
            rows: fx.model
            columns: ZTableColumns {
                storageKey: "qt_rows"
                columns: [{ id: "#", title: "#", width: 40 }, { id: "favorite", title: "F", width: 30 },
                          { id: "title", title: "TITLE", width: 220 }, { id: "artist", title: "ARTIST", width: 150 }]
                defaultVisibleIds: ["#", "favorite", "title", "artist"]
            }
            onActivate: (key, position) => activations.push(key)
            onFocusSearch: searchFocus++
            onFocusConsumed: consumed++
            onAddToQueue: keys => queued = keys
            onDeleteRequested: key => deleted.push(key)
            ZTableFixture { id: fx }
        }
    }

    Component {
        id: uriDrag
        Rectangle {
            width: 10
            height: 10
            Drag.dragType: Drag.Internal
            Drag.keys: ["text/uri-list"]
            Drag.mimeData: { "text/uri-list": "file:///tmp/a.mp3" }
        }
    }

    // A drop zone under the table, as the queue panel's wraps the side bar.
    Component {
        id: zoneComponent
        FileDropZone {
            property var drops: []
            property bool overlaySeen: false
            x: 0
            y: 410
            width: 900
            height: 90
            label: "ADD TO QUEUE"
            onTracksDropped: (paths) => drops.push(Array.from(paths))
            onShowingOverlayChanged: if (showingOverlay) overlaySeen = true
        }
    }

    function init() {
        const probe = createTemporaryObject(tableComponent, stage)
        probe.fixture.clearStore()
        probe.destroy()
    }

    function makeTable(rows, props) {
        const t = createTemporaryObject(tableComponent, stage, props || {})
        verify(t)
        t.fixture.fill(rows)
        tryCompare(t.rows, "count", rows)
        tryVerify(() => rowsLaidOut(t), 5000, "the rows are laid out")
        return t
    }

    // True once the list shows the model as it is now: no layout pending and
    // every row that fits has its delegate, holding that row's key. A frame
    // rendered since is no proof: with the threaded render loop a frame that
    // was already under way (another window exposing this one, say) can end
    // after the model changed and before the list laid the rows out.
    function rowsLaidOut(t) {
        if (isPolishScheduled(t._list))
            return false
        const fit = Math.min(t.rows.count, Math.floor(t._list.height / 26))
        for (let i = 0; i < fit; ++i) {
            const item = rowItem(t, i)
            if (!item || item.key !== t.rows.keyAt(i))
                return false
        }
        return true
    }

    function rowY(i) { return 31 + i * 26 + 13 }

    function findNamed(item, name, index) {
        let seen = 0
        const stack = [item]
        while (stack.length > 0) {
            const it = stack.shift()
            if (it.objectName === name && seen++ === (index || 0))
                return it
            for (let i = 0; i < it.children.length; ++i)
                stack.push(it.children[i])
        }
        return null
    }

    function rowItem(t, i) {
        const list = t._list
        return list.itemAtIndex(i)
    }

    function drag(t, fromRow, toY, release) {
        mousePress(t, 300, rowY(fromRow))
        mouseMove(t, 300, rowY(fromRow) + 10)
        mouseMove(t, 300, toY - 4)
        mouseMove(t, 300, toY)
        if (release !== false)
            mouseRelease(t, 300, toY)
    }

    function test_pressesSelect() {
        const t = makeTable(10)
        mouseClick(t, 300, rowY(3))
        mouseClick(t, 300, rowY(7), Qt.LeftButton, Qt.ShiftModifier)
        compare(t.selection.selectedKeys, ["k3", "k4", "k5", "k6", "k7"])
        compare(t.selection.anchorKey, "k3")
        verify(t._list.activeFocus)
        // The selected rows show it; the others do not.
        tryCompare(rowItem(t, 5), "selected", true)
        compare(rowItem(t, 2).selected, false)
        mouseClick(t, 300, rowY(9) + 26 * 3) // below the last row
        compare(t.selection.selectedKeys, [])
        compare(t.selection.anchorKey, "k3")
    }

    // Text cells are drawn only where the table shows them.
    function test_textCellsOnlyInVisibleRange() {
        const t = makeTable(5)
        t.width = 280 // "#" 40, heart 30, title 220: artist lies beyond
        waitForRendering(t)
        const text = findNamed(rowItem(t, 0), "rowText")
        tryVerify(() => text.drawnCells() === 1)
        t.width = 900
        waitForRendering(t)
        tryVerify(() => text.drawnCells() === 2)
    }

    function test_rowLook() {
        const t = makeTable(5)
        const bg = i => findNamed(rowItem(t, i), "rowBackground").color
        compare(bg(0), Kit.alpha(t.accent, 5))
        compare(bg(1), Qt.rgba(0, 0, 0, 0))
        t.currentKey = "k1"
        compare(bg(1), Kit.alpha(t.accent, 35))
        compare(findNamed(rowItem(t, 1), "rowText").color, t.accent)
        mouseClick(t, 300, rowY(2))
        tryCompare(rowItem(t, 2), "selected", true)
        compare(bg(2), Kit.alpha("white", 28))
        compare(findNamed(rowItem(t, 2), "rowText").color, Qt.color("white"))
        compare(findNamed(rowItem(t, 3), "rowText").color, Kit.alpha("white", 180))
        // "#" keeps its accent whatever the row's state.
        compare(findNamed(rowItem(t, 1), "numberCell").color, Kit.alpha(t.accent, 150))
        compare(findNamed(rowItem(t, 2), "numberCell").color, Kit.alpha(t.accent, 150))
    }

    function test_heartTogglesAndPressSelects() {
        const t = makeTable(5)
        let toggled = []
        t.toggleFavorite.connect(k => toggled.push(k))
        mouseClick(t, 40 + 15, rowY(3))
        compare(toggled, ["k3"])
        compare(t.selection.selectedKeys, ["k3"])
    }

    function test_secondaryPressDoesNotSelect() {
        const t = makeTable(10)
        mousePress(t, 300, rowY(2), Qt.RightButton)
        compare(t.selection.selectedKeys, [])
        mouseRelease(t, 300, rowY(2), Qt.RightButton)
        // The release opens the one-row menu for the row, selected alone.
        compare(t.selection.selectedKeys, ["k2"])
        tryCompare(t._menu, "visible", true)
        keyClick(Qt.Key_Escape)
        tryCompare(t._menu, "visible", false)
    }

    function test_doubleClickActivates() {
        const t = makeTable(10)
        mouseClick(t, 300, rowY(1))
        mouseClick(t, 300, rowY(4), Qt.LeftButton, Qt.ControlModifier)
        mouseDoubleClickSequence(t, 300, rowY(6))
        compare(t.selection.selectedKeys, ["k6"])
        compare(t.activations, ["k6"])
    }

    function test_keysNeedGridFocus() {
        const t = makeTable(10)
        keyClick(Qt.Key_Down)
        compare(t.selection.selectedKeys, [])
        mouseClick(t, 300, rowY(1))
        keyClick(Qt.Key_Down)
        compare(t.selection.selectedKeys, ["k2"])
        keyClick(Qt.Key_Return)
        compare(t.activations, ["k2"])
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(t.selection.anchorKey, "k0")
        keyClick(Qt.Key_Up)
        compare(t.searchFocus, 1)
        verify(!t._list.activeFocus)
    }

    function test_dragCarriesSelectionInOrder() {
        const t = makeTable(10)
        mouseClick(t, 300, rowY(6))
        mouseClick(t, 300, rowY(2), Qt.LeftButton, Qt.ControlModifier)
        mouseClick(t, 300, rowY(4), Qt.LeftButton, Qt.ControlModifier)
        drag(t, 4, rowY(8), false)
        verify(t._rowChip.visible)
        compare(t._rowChip.payload, ["k6", "k2", "k4"])
        compare(t._rowChip.text, "3 items")
        compare(rowItem(t, 4).opacity, 0.4)
        compare(rowItem(t, 6).opacity, 1)
        mouseRelease(t, 300, rowY(8))
        verify(!t._rowChip.visible)
        compare(rowItem(t, 4).opacity, 1)
        // The selection survived the press that started the drag.
        compare(t.selection.selectedKeys, ["k6", "k2", "k4"])
    }

    function test_dropReorders() {
        const t = makeTable(6, { reorderable: true })
        t.reorder = order => t.reorders.push(order)
        mouseClick(t, 300, rowY(0))
        mouseClick(t, 300, rowY(1), Qt.LeftButton, Qt.ShiftModifier)
        drag(t, 0, rowY(4) + 8, false)
        tryCompare(t, "_dropIndex", 4)
        compare(t._dropAbove, false)
        verify(findNamed(rowItem(t, 4), "dropLine").visible)
        mouseRelease(t, 300, rowY(4) + 8)
        compare(t.reorders.length, 1)
        compare(t.reorders[0], ["k2", "k3", "k4", "k0", "k1", "k5"])
        compare(t._dropIndex, -1)
    }

    // A row held still at the bottom (top) edge scrolls the rows until the
    // last (first) row is under the pointer; the drop lands there.
    function test_edgeScrollCarriesTheDrop_data() {
        return [
            { tag: "bottom edge", fromRow: 0, atEnd: false, holdY: 395,
              order: (keys) => keys.slice(1).concat([keys[0]]) },
            { tag: "top edge", fromRow: 59, atEnd: true, holdY: 36,
              order: (keys) => [keys[59]].concat(keys.slice(0, 59)) },
        ]
    }
    function test_edgeScrollCarriesTheDrop(data) {
        const t = makeTable(60, { reorderable: true })
        t.reorder = order => t.reorders.push(order)
        const keys = t.rows.displayKeys()
        const list = t._list
        const end = list.originY + list.contentHeight - list.height
        for (let i = 0; data.atEnd && list.contentY < end && i < 100; ++i)
            mouseWheel(t, 300, 200, 0, -120)
        compare(list.contentY, data.atEnd ? end : list.originY)
        tryVerify(() => !isPolishScheduled(list))
        const y = 31 + data.fromRow * 26 - (list.contentY - list.originY) + 13
        mousePress(t, 300, y)
        mouseMove(t, 300, y + (data.atEnd ? -10 : 10))
        mouseMove(t, 300, data.holdY)
        tryVerify(() => list.contentY === (data.atEnd ? list.originY : end), 5000, "the rows scrolled to the far end")
        mouseRelease(t, 300, data.holdY)
        compare(t.reorders.length, 1)
        compare(t.reorders[0], data.order(keys))
    }

    function test_dropWithoutReorderCallbackChangesNothing() {
        const t = makeTable(6, { reorderable: true })
        drag(t, 0, rowY(4) - 8, false)
        tryCompare(t, "_dropIndex", 4)
        compare(t._dropAbove, true)
        mouseRelease(t, 300, rowY(4) - 8)
        compare(t._dropIndex, -1)
        compare(t.reorders, [])
    }

    function test_sortedRowsRejectDropsButDragOut() {
        const t = makeTable(6, { reorderable: true })
        t.reorder = order => t.reorders.push(order)
        t.rows.cycleSort("title")
        drag(t, 0, rowY(4) + 8, false)
        verify(t._rowChip.visible)
        compare(t._dropIndex, -1)
        mouseRelease(t, 300, rowY(4) + 8)
        compare(t.reorders, [])
        verify(!t._rowChip.visible)
    }

    // The chip's payload reaches a zone that takes tracks, once, and a
    // zone that does not take them shows nothing and gets nothing.
    function test_dragOntoDropZone_data() {
        return [
            { tag: "zone takes tracks", accepts: true, selected: [6, 2, 4], from: 4, drops: [["k6", "k2", "k4"]] },
            { tag: "one unselected row", accepts: true, selected: [6], from: 1, drops: [["k1"]] },
            { tag: "zone without a track handler", accepts: false, selected: [6, 2], from: 2, drops: [] },
        ]
    }
    function test_dragOntoDropZone(data) {
        const t = makeTable(10)
        const zone = createTemporaryObject(zoneComponent, stage, { acceptsTracks: data.accepts })
        verify(zone)
        mouseClick(t, 300, rowY(data.selected[0]))
        for (let i = 1; i < data.selected.length; ++i)
            mouseClick(t, 300, rowY(data.selected[i]), Qt.LeftButton, Qt.ControlModifier)
        drag(t, data.from, 450, false)
        verify(t._rowChip.visible)
        // The drag reaches drop areas on the next frame.
        if (data.accepts) {
            tryCompare(zone, "showingOverlay", true)
        } else {
            waitForRendering(stage)
            compare(zone.showingOverlay, false)
        }
        mouseRelease(t, 300, 450)
        compare(zone.showingOverlay, false)
        compare(zone.overlaySeen, data.accepts)
        compare(zone.drops, data.drops)
        verify(!t._rowChip.visible)
    }

    function test_desktopUriDragRejected() {
        const t = makeTable(6, { reorderable: true })
        const d = createTemporaryObject(uriDrag, stage, { x: 300, y: rowY(2) })
        d.Drag.active = true
        d.y = rowY(3)
        compare(findNamed(t, "rowDropArea").containsDrag, false)
        compare(t._dropIndex, -1)
        d.Drag.active = false
    }

    function test_menuHandsChoiceWithKeys() {
        const t = makeTable(10)
        mouseClick(t, 300, rowY(1))
        mouseClick(t, 300, rowY(3), Qt.LeftButton, Qt.ShiftModifier)
        mouseClick(t, 300, rowY(2), Qt.RightButton)
        tryCompare(t._menu, "visible", true)
        compare(t._menu.entries[0].value, "add_queue")
        compare(t._menu.entries[0].label, "Add 3 to Queue")
        t._menu.chosen("add_queue", t._menu.context)
        compare(t.queued, ["k1", "k2", "k3"])
        t._menu.chosen("delete", t._menu.context)
        compare(t.deleted, ["k1", "k2", "k3"])
        compare(t.selection.selectedKeys, [])
        t._menu.close()
    }

    function clipboardText() {
        clipProbe.text = ""
        clipProbe.paste()
        return clipProbe.text
    }

    // The row menu's copy items put the row's own key or title on the
    // clipboard as plain text, also when a sort has moved the rows.
    function test_clipboardActions_data() {
        return [
            { tag: "local path", row: 0, value: "copy_key", label: "Copy Path", text: "/music/zeta.flac" },
            { tag: "local name", row: 0, value: "copy_name", label: "Copy Name", text: "Zeta – Älv 東京" },
            { tag: "stream URL", row: 1, value: "copy_key", label: "Copy URL",
              text: "https://radio.example.org/live?id=7&x=%20" },
            { tag: "stream name", row: 1, value: "copy_name", label: "Copy Name", text: "Night FM" },
            { tag: "markup in a name stays text", row: 2, value: "copy_name", label: "Copy Name",
              text: "Alpha &amp; <i>Omega</i>" },
            { tag: "path of the row shown first under a sort", sorted: true, row: 0, value: "copy_key",
              label: "Copy Path", text: "/music/alpha.mp3" },
            { tag: "name of the row shown last under a sort", sorted: true, row: 2, value: "copy_name",
              label: "Copy Name", text: "Zeta – Älv 東京" },
        ]
    }
    function test_clipboardActions(data) {
        const t = createTemporaryObject(tableComponent, stage)
        t.fixture.setRows([{ key: "/music/zeta.flac", title: "Zeta – Älv 東京" },
                           { key: "https://radio.example.org/live?id=7&x=%20", title: "Night FM" },
                           { key: "/music/alpha.mp3", title: "Alpha &amp; <i>Omega</i>" }])
        tryCompare(t.rows, "count", 3)
        if (data.sorted)
            t.rows.cycleSort("title")
        tryVerify(() => rowsLaidOut(t), 5000, "the rows are laid out")
        Utilities.copyText("left over")
        mouseClick(t, 300, rowY(data.row), Qt.RightButton)
        tryCompare(t._menu, "visible", true)
        let entry = null
        for (let i = 0; i < t._menu.entries.length; ++i)
            if (t._menu.entries[i].value === data.value)
                entry = t._menu.entries[i]
        verify(entry !== null)
        compare(entry.label, data.label)
        t._menu.chosen(data.value, t._menu.context)
        compare(clipboardText(), data.text)
        t._menu.close()
    }

    function test_focusKeyAtCreation() {
        const t = createTemporaryObject(tableComponent, stage, { focusKey: "k40" })
        t.fixture.fill(100)
        tryCompare(t.selection, "anchorKey", "k40")
        tryCompare(t, "consumed", 1)
        tryVerify(() => t._list.contentY - t._list.originY > 26 * 30)
    }

    function test_focusRequests() {
        const t = makeTable(10, { selectionScope: 1 })
        t.focusKey = "k3"
        tryCompare(t.selection, "anchorKey", "k3")
        tryCompare(t, "consumed", 1)
        mouseClick(t, 300, rowY(5))
        // The same key again is ignored ...
        t.focusKey = ""
        t.focusKey = "k3"
        wait(50)
        compare(t.selection.selectedKeys, ["k5"])
        // ... unless the owner asks again on purpose.
        t.requestFocus("k3")
        compare(t.selection.selectedKeys, ["k3"])
        tryCompare(t, "consumed", 2)
        // A filtered-out key is selected without scrolling.
        t.focusKey = "gone"
        tryCompare(t.selection, "anchorKey", "gone")
        // Scope re-notified with the same value keeps the selection and sort.
        t.rows.cycleSort("title")
        t.selectionScope = 1
        wait(50)
        compare(t.selection.selectedKeys, ["gone"])
        // A changed scope empties the selection and the anchor, keeps the sort.
        t.selectionScope = 2
        tryCompare(t.selection, "count", 0)
        compare(t.selection.anchorKey, "")
        compare(t.rows.sortColumn, "title")
        // The grid token selects the first row and focuses the grid.
        t.focusGridToken = t.focusGridToken + 1
        tryCompare(t.selection, "anchorKey", t.rows.keyAt(0))
        tryVerify(() => t._list.activeFocus)
    }
}
}
