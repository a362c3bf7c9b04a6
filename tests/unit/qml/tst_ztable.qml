import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The table as a user drives it: header clicks and drags, sideways scrolling
// of header and rows together, and scrolling to a key while rows change.
Item {
    id: stage
    width: 900
    height: 500

TestCase {
    id: testCase
    name: "ZTable"
    when: windowShown

    Component {
        id: tableComponent
        ZTable {
            id: t
            property alias fixture: fx
            width: 900
            height: 400
            accent: "#40C4FF"
            rows: fx.model
            columns: ZTableColumns {
                storageKey: "qt_table"
                columns: [{ id: "#", title: "#", width: 40 }, { id: "title", title: "TITLE", width: 220 },
                          { id: "artist", title: "ARTIST", width: 150 }, { id: "album", title: "ALBUM", width: 140 },
                          { id: "bpm", title: "BPM", width: 56 }]
                defaultVisibleIds: ["#", "title", "artist", "album", "bpm"]
            }
            ZTableFixture { id: fx }
        }
    }

    function init() {
        // The store outlives each table: start every case from nothing stored.
        const probe = createTemporaryObject(tableComponent, stage)
        probe.fixture.clearStore()
        probe.destroy()
    }

    function makeTable(rows, props) {
        const t = createTemporaryObject(tableComponent, stage, props || {})
        verify(t)
        t.fixture.fill(rows)
        tryCompare(t.rows, "count", rows)
        return t
    }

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

    function test_sortArrowNeedsThirtyTwoPixels() {
        const t = makeTable(20)
        mouseClick(t, 300, 15) // ARTIST
        compare(t.rows.sortColumn, "artist")
        const arrow = findNamed(t, "sortArrow", 2)
        verify(arrow)
        verify(arrow.visible)
        t.columns.resizeBy(2, 30 - t.columns.widthAt(2))
        compare(t.columns.widthAt(2), 30)
        verify(!arrow.visible)
        t.columns.resizeBy(2, 2)
        verify(arrow.visible)
        // Other columns never show one.
        verify(!findNamed(t, "sortArrow", 1).visible)
    }

    function test_firstHeaderOntoThird() {
        const t = makeTable(20)
        mousePress(t, 20, 15)
        for (let x = 20; x <= 330; x += 31)
            mouseMove(t, x, 15)
        mouseRelease(t, 330, 15)
        compare(t.columns.visibleIds, ["title", "artist", "#", "album", "bpm"])
        compare(t.fixture.storedList("qt_table_col_ids"), ["title", "artist", "#", "album", "bpm"])
        compare(t._draggingCol, -1)
        compare(t._dragOverCol, -1)
    }

    function test_narrowTableScrollsHeaderAndRowsTogether() {
        const t = makeTable(30, { width: 300 })
        compare(t._hScroll.contentWidth, t._totalWidth + 1)
        t._hScroll.contentX = 120
        const header = findNamed(t, "header")
        compare(header.mapToItem(t, 0, 0).x, -120)
        compare(t._vScroll.mapToItem(t, 0, 0).x, -120)
        // The wheel goes sideways with Shift and stops at the end.
        mouseWheel(t, 150, 200, 0, -1200, Qt.NoButton, Qt.ShiftModifier)
        compare(t._hScroll.contentX, t._hScroll.contentWidth - t.width)
    }

    function test_wideTableStretchesToTheAvailableWidth() {
        const t = makeTable(30, { width: 900 })
        compare(t._hScroll.contentWidth, 901)
        compare(t._vScroll.width, 901)
    }

    function test_scrollToTheLastKeyStopsAtTheEnd() {
        const t = makeTable(200)
        const list = t._vScroll
        t._scrollToKey(t.fixture.keyAtRow(199))
        const end = list.originY + list.contentHeight - list.height
        tryCompare(list, "contentY", end)
        verify(end < list.originY + 199 * 26)
        compare(list.contentHeight, 200 * 26)
    }

    function test_scrollToKeyAfterRowsInsertedAbove() {
        const t = makeTable(300)
        const list = t._vScroll
        t._scrollToKey("k100")
        tryCompare(list, "contentY", list.originY + 100 * 26)
        t.fixture.insertAt(0, 10)
        tryCompare(t.rows, "count", 310)
        t._scrollToKey("k100")
        tryVerify(() => Math.abs(list.contentY - (list.originY + 110 * 26)) < 0.5)
        compare(t.rows.keyAt(list.indexAt(10, list.contentY + 1)), "k100")
    }

    function test_valueOnlyUpdateKeepsThePosition() {
        const t = makeTable(300)
        const list = t._vScroll
        mouseWheel(t, 300, 200, 0, -1200) // ten notches down
        verify(list.contentY > 0)
        const y = list.contentY
        t.fixture.setValue(list.indexAt(10, y + 1), "title", "Renamed")
        wait(50)
        compare(list.contentY, y)
        // A change that reorders everything keeps it too.
        t.rows.cycleSort("title")
        wait(50)
        compare(list.contentY, y)
    }
}
}
