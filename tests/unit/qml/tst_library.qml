import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The library screen's own wiring: the table's column set and storage key,
// the callbacks each section offers, the playlist panel's width, and Down in
// the search field over a table with and without rows.
Item {
    id: stage
    width: 1200
    height: 700

    Component {
        id: libraryComponent
        Library {
            width: 1200
            height: 700
        }
    }

    EditFixture { id: tracks }

    TestCase {
        name: "Library"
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

        function makeLibrary() {
            const l = createTemporaryObject(libraryComponent, stage)
            verify(l)
            return l
        }

        function test_tableParameters() {
            const l = makeLibrary()
            const t = l.table
            compare(t.rows, l.rows.model)
            compare(t.columns.storageKey, "library_table")
            compare(t.columns.columns.length, 23)
            compare(t.columns.columns[1].title, "\u2665")
            compare(t.columns.columns[14].title, "TRACK #")
            compare(t.columns.defaultVisibleIds, ["#", "title", "artist", "album", "genre", "year", "bpm", "key"])
            compare(t.accent, AppState.displayedAccent)
        }

        // ALL AUDIO: no reordering and no "Remove from this list"; analysis
        // and the metadata editor are offered.
        function test_allAudioCallbacks() {
            const l = makeLibrary()
            const t = l.table
            verify(!t.reorderable)
            compare(t.reorder, null)
            compare(t.removeFromPlaylist, null)
            compare(typeof t.analyzeBpm, "function")
            compare(typeof t.analyzeKey, "function")
            compare(typeof t.editMetadata, "function")
        }

        function test_storedPanelWidthIsClamped_data() {
            return [{ tag: "too wide", stored: 500, shown: 330 }, { tag: "too narrow", stored: 20, shown: 180 },
                    { tag: "within", stored: 250, shown: 250 }]
        }
        function test_storedPanelWidthIsClamped(data) {
            AppState.setLibraryPanelWidth(data.stored)
            const l = makeLibrary()
            compare(findNamed(l, "playlistPanelRegion").width, data.shown)
        }

        // Down moves into the table only when it shows a row; with none the
        // field keeps the focus, so what is typed next is not lost.
        function test_downInTheSearchField_data() {
            return [
                { tag: "no row matches: the field keeps the focus", query: "qzxj", inField: true },
                { tag: "rows match: the table takes the focus", query: "track", inField: false }
            ]
        }
        function test_downInTheSearchField(data) {
            compare(tracks.addTracks(1, 0).length, 1)
            AppState.setLibrarySearchQuery("")
            const l = makeLibrary()
            const input = findNamed(l, "searchInput")
            input.forceFocus()
            verify(input.inputFocused)
            for (const c of data.query)
                keyClick(c)
            tryCompare(AppState, "librarySearchQuery", data.query)
            tryVerify(() => (l.rows.model.count === 0) === data.inField)
            keyClick(Qt.Key_Down)
            keyClick("a")
            compare(input.inputFocused, data.inField)
            compare(input.text, data.inField ? data.query + "a" : data.query)
            AppState.setLibrarySearchQuery("")
        }

        // The edge follows the pointer within 180..330 and the width is
        // stored once, at the end of the drag.
        function test_edgeDragStopsAtTheLimitsAndStoresAtTheEnd() {
            AppState.setLibraryPanelWidth(200)
            const l = makeLibrary()
            const panel = findNamed(l, "playlistPanelRegion")
            const edge = findNamed(l, "panelEdge")
            compare(edge.width, 10)
            // The edge is the panel's rightmost 10 px: 190..200.
            mousePress(stage, 195, 100)
            mouseMove(stage, 295, 100)
            compare(panel.width, 300)
            compare(AppState.libraryPanelWidth, 200)
            mouseMove(stage, 700, 100)
            compare(panel.width, 330)
            mouseMove(stage, 20, 100)
            compare(panel.width, 180)
            mouseMove(stage, 255, 100)
            mouseRelease(stage, 255, 100)
            compare(panel.width, 260)
            compare(AppState.libraryPanelWidth, 260)
        }
    }
}
