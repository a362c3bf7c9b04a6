import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The header's "Columns" chooser: opened by a secondary click on the header,
// toggles that change the table at once, "Done" that stores the layout and a
// dismissal that does not.
Item {
    id: stage
    width: 900
    height: 600

    DialogLayer {
        id: layer
        anchors.fill: parent
        z: 10
    }

    Component {
        id: tableComponent
        ZTable {
            property alias fixture: fx
            width: 900
            height: 400
            accent: "#40C4FF"
            rows: fx.model
            columns: ZTableColumns {
                storageKey: "qt_columns"
                columns: [{ id: "#", title: "#", width: 40 }, { id: "title", title: "TITLE", width: 220 },
                          { id: "artist", title: "ARTIST", width: 150 }, { id: "bpm", title: "BPM", width: 56 }]
                defaultVisibleIds: ["#", "title"]
            }
            ZTableFixture { id: fx }
        }
    }

    TestCase {
        name: "ZTableColumns"
        when: windowShown

        function findNamed(item, name) {
            const stack = [item]
            while (stack.length > 0) {
                const it = stack.shift()
                if (it.objectName === name)
                    return it
                for (let i = 0; i < it.children.length; ++i)
                    stack.push(it.children[i])
            }
            return null
        }

        function makeTable() {
            const t = createTemporaryObject(tableComponent, stage)
            verify(t)
            t.fixture.clearStore()
            t.fixture.fill(5)
            tryCompare(t.rows, "count", 5)
            return t
        }

        function openChooser(t) {
            mouseClick(t, 300, 15, Qt.RightButton)
            tryCompare(DialogHost, "depth", 1)
            return DialogHost.top
        }

        function toggle(dialog, id) {
            const button = findNamed(dialog, "columnToggle_" + id)
            verify(button, id)
            mouseClick(button)
        }

        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.close(DialogHost.top)
        }

        function test_secondaryClickOpensTheChooser() {
            const t = makeTable()
            mouseClick(t, 100, 15)
            compare(DialogHost.depth, 0)
            compare(t.rows.sortColumn, "title")
            const dialog = openChooser(t)
            compare(dialog.title, "Columns")
            compare(dialog.width, 460)
            compare(dialog.barrierColor, Qt.rgba(0, 0, 0, 138 / 255))
            // One toggle per column in the column set's order, active while shown.
            const flags = ["#", "title", "artist", "bpm"].map(id => findNamed(dialog, "columnToggle_" + id).active)
            compare(flags, [true, true, false, false])
            compare(findNamed(dialog, "columnToggle_artist").label, "ARTIST")
        }

        function test_toggleChangesTheTableAtOnceAndDoneStores() {
            const t = makeTable()
            const dialog = openChooser(t)
            toggle(dialog, "bpm")
            compare(t.columns.visibleIds, ["#", "title", "bpm"])
            compare(t.columns.widthAt(2), 56)
            tryVerify(() => findNamed(dialog, "columnToggle_bpm").active)
            toggle(dialog, "#")
            compare(t.columns.visibleIds, ["title", "bpm"])
            verify(!t.fixture.isStored("qt_columns_col_ids"))
            mouseClick(findNamed(dialog, "columnsDone"))
            tryCompare(DialogHost, "depth", 0)
            compare(t.fixture.storedList("qt_columns_col_ids"), ["title", "bpm"])
        }

        function test_lastColumnStaysAndDismissStoresNothing() {
            const t = makeTable()
            const dialog = openChooser(t)
            toggle(dialog, "#")
            toggle(dialog, "title")
            compare(t.columns.visibleIds, ["title"])
            verify(findNamed(dialog, "columnToggle_title").active)
            // A click on the barrier dismisses without storing.
            mouseClick(stage, 5, 590)
            tryCompare(DialogHost, "depth", 0)
            compare(t.columns.visibleIds, ["title"])
            verify(!t.fixture.isStored("qt_columns_col_ids"))
        }
    }
}
