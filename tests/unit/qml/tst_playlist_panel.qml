import QtQuick
import QtTest
import Sonavell

// The playlist panel's wiring over a recording controller: the caption,
// the counts, press-to-select, double click, the handle drag, drops, the
// context menu and the row looks.
Item {
    id: stage
    width: 600
    height: 700

    Component {
        id: fakeControllerComponent
        QtObject {
            property int audioCount: 5
            property int videoCount: 2
            property int streamCount: 1
            property int favoriteCount: 3
            property bool hasPlaylists: model.count > 0
            property var calls: []
            property ListModel model: ListModel {
                ListElement { playlistId: 11; name: "rock"; count: 2; highlighted: false }
                ListElement { playlistId: 12; name: "jazz"; count: 0; highlighted: true }
                ListElement { playlistId: 13; name: "empty"; count: 0; highlighted: false }
            }
            function _log(s) { calls = calls.concat([s]) }
            function select(id) { _log("select:" + id) }
            function dropOnFavorites(paths) { _log("favorites:" + paths.join(",")) }
            function dropOnPlaylist(id, paths) { _log("drop:" + id + ":" + paths.join(",")) }
            function playPlaylist(id) { _log("play:" + id) }
            function addPlaylistToQueue(id) { _log("queue:" + id) }
            function playPlaylistNext(id) { _log("next:" + id) }
            function reorderPlaylist(a, b) { _log("reorder:" + a + ">" + b) }
        }
    }

    Component {
        id: panelComponent
        PlaylistPanel {
            width: 220
            height: 600
        }
    }

    // A table row drag: the chip carries the dragged paths.
    Rectangle {
        id: chip
        property var payload: ["/m/x.mp3", "/m/y.mp3"]
        width: 10
        height: 10
        z: 100
        Drag.dragType: Drag.Internal
        Drag.keys: [ZTableRowOps.trackDragKey]
        Drag.source: chip
        Drag.hotSpot: Qt.point(5, 5)
    }

    TestCase {
        name: "PlaylistPanel"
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

        function makePanel() {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            const panel = createTemporaryObject(panelComponent, stage, { controller: fake })
            verify(panel)
            waitForRendering(panel)
            return panel
        }

        function cleanup() {
            AppState.selectPlaylist(undefined)
            // The next panel is made without a pointer over its rows.
            mouseMove(stage, stage.width - 1, stage.height - 1)
        }

        function test_captionOnlyWithPlaylists() {
            const panel = makePanel()
            const caption = findNamed(panel, "myPlaylistsCaption")
            verify(caption.visible)
            compare(caption.height, 20 + caption.children[0].implicitHeight + 4)
            panel.controller.model.clear()
            verify(!caption.visible)
            compare(caption.height, 0)
            compare(findNamed(panel, "playlistRow_0"), null)
        }

        function test_sectionCountsAndSelection() {
            const panel = makePanel()
            compare(findNamed(findNamed(panel, "sectionAllAudio"), "rowCount").text, "5")
            compare(findNamed(findNamed(panel, "sectionFavorites"), "rowCount").text, "3")
            compare(findNamed(findNamed(panel, "playlistRow_2"), "rowCount").text, "0")
            verify(findNamed(panel, "sectionAllAudio").selected)
            AppState.selectPlaylist(12)
            verify(!findNamed(panel, "sectionAllAudio").selected)
            verify(findNamed(panel, "playlistRow_1").selected)
        }

        // The press selects; the release adds nothing.
        function test_pressSelectsBeforeRelease_data() {
            return [
                { tag: "all audio", row: "sectionAllAudio", call: "select:undefined" },
                { tag: "videos", row: "sectionAllVideos", call: "select:-2" },
                { tag: "streams", row: "sectionAllStreams", call: "select:-3" },
                { tag: "favorites", row: "sectionFavorites", call: "select:-1" },
                { tag: "a playlist", row: "playlistRow_1", call: "select:12" }
            ]
        }
        function test_pressSelectsBeforeRelease(data) {
            const panel = makePanel()
            const row = findNamed(panel, data.row)
            mousePress(row, row.width / 2, row.height / 2)
            compare(panel.controller.calls, [data.call])
            mouseRelease(row, row.width / 2, row.height / 2)
            compare(panel.controller.calls, [data.call])
        }

        function test_doubleClickPlaysOnlyPlaylists() {
            const panel = makePanel()
            const favorites = findNamed(panel, "sectionFavorites")
            mouseDoubleClickSequence(favorites, 30, 10)
            verify(panel.controller.calls.every(c => c.startsWith("select:")))
            panel.controller.calls = []
            const row = findNamed(panel, "playlistRow_0")
            mouseDoubleClickSequence(row, 60, row.height / 2)
            verify(panel.controller.calls.indexOf("play:11") >= 0)
        }

        function test_handleDragReordersOnce() {
            const panel = makePanel()
            const row = findNamed(panel, "playlistRow_0")
            const handle = findNamed(row, "handleArea")
            verify(handle.visible)
            compare(findNamed(findNamed(panel, "sectionFavorites"), "dragHandle").visible, false)
            mousePress(handle, 7, 7)
            for (let step = 1; step <= 4; ++step)
                mouseMove(handle, 7, 7 + step * row.height / 2)
            verify(row.dragged)
            mouseRelease(handle, 7, 7 + 2 * row.height)
            compare(panel.controller.calls.filter(c => c.startsWith("reorder")), ["reorder:0>2"])
            verify(!row.dragged)
        }

        // 40 playlists in a panel too short for them.
        function makeLongPanel() {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            fake.model.clear()
            for (let i = 0; i < 40; ++i)
                fake.model.append({ playlistId: 100 + i, name: "list " + i, count: 0, highlighted: false })
            const panel = createTemporaryObject(panelComponent, stage, { controller: fake, height: 300 })
            verify(panel)
            waitForRendering(panel)
            return panel
        }
        function rowRect(row) { return row.mapToItem(stage, 0, 0, row.width, row.height) }

        // The first playlist's handle dragged to the panel's bottom edge and
        // held: the list scrolls to its end and the drop makes it the last
        // one. On the way the rows open a gap where it would land, and the
        // dragged row stands there, over no other row.
        function test_dragToTheBottomEdgeScrolls() {
            const panel = makeLongPanel()
            const flick = panel.list
            const row = findNamed(panel, "playlistRow_0")
            const handle = findNamed(row, "handleArea")
            mousePress(handle, 7, 7)
            const start = handle.mapToItem(stage, 7, 7)
            for (let dy = 8; dy <= 3 * row.height; dy += 8)
                mouseMove(stage, start.x, start.y + dy)
            verify(row.dragged)
            tryVerify(() => {
                const dragged = rowRect(row)
                for (let i = 1; i < 8; ++i) {
                    const other = rowRect(findNamed(panel, "playlistRow_" + i))
                    if (Math.min(dragged.y + dragged.height, other.y + other.height) - Math.max(dragged.y, other.y) >= 1)
                        return false
                }
                return true
            }, 1000, "no row under the dragged one")
            const bottom = flick.mapToItem(stage, 0, flick.height - 2)
            mouseMove(stage, start.x, bottom.y)
            tryVerify(() => flick.contentY > 50, 3000, "it scrolls")
            tryVerify(() => flick.contentY >= flick.contentHeight - flick.height - 0.5, 20000, "to the end")
            mouseRelease(stage, start.x, bottom.y)
            compare(panel.controller.calls.filter(c => c.startsWith("reorder")), ["reorder:0>39"])
            verify(!row.dragged)
        }

        // The wheel scrolls the panel during a drag, and the drop counts the
        // rows scrolled by.
        function test_wheelDuringADrag() {
            const panel = makeLongPanel()
            const flick = panel.list
            const row = findNamed(panel, "playlistRow_0")
            const handle = findNamed(row, "handleArea")
            mousePress(handle, 7, 7)
            const start = handle.mapToItem(stage, 7, 7)
            mouseMove(stage, start.x, start.y + 8)
            mouseMove(stage, start.x, start.y + 16)
            compare(flick.contentY, 0)
            mouseWheel(stage, start.x, start.y + 16, 0, -120, Qt.LeftButton)
            verify(flick.contentY > 0, "the wheel scrolls")
            const rows = Math.round((16 + flick.contentY) / row.height)
            mouseRelease(stage, start.x, start.y + 16)
            compare(panel.controller.calls.filter(c => c.startsWith("reorder")), ["reorder:0>" + rows])
        }

        function test_drops_data() {
            return [
                { tag: "favorites", row: "sectionFavorites", call: "favorites:/m/x.mp3,/m/y.mp3" },
                { tag: "a playlist", row: "playlistRow_2", call: "drop:13:/m/x.mp3,/m/y.mp3" }
            ]
        }
        function test_drops(data) {
            const panel = makePanel()
            const row = findNamed(panel, data.row)
            const p = row.mapToItem(stage, row.width / 2, row.height / 2)
            chip.x = p.x - 5
            chip.y = p.y - 5
            chip.Drag.active = true
            tryCompare(row, "dragOver", true)
            chip.Drag.drop()
            chip.Drag.active = false
            compare(panel.controller.calls, [data.call])
            tryCompare(row, "dragOver", false)
        }

        // ALL AUDIO takes no drop and never shows the drag-over look.
        function test_sectionsRefuseDrops() {
            const panel = makePanel()
            const row = findNamed(panel, "sectionAllAudio")
            const p = row.mapToItem(stage, row.width / 2, row.height / 2)
            chip.x = p.x - 5
            chip.y = p.y - 5
            chip.Drag.active = true
            wait(20)
            verify(!row.dragOver)
            chip.Drag.drop()
            chip.Drag.active = false
            compare(panel.controller.calls, [])
        }

        function test_contextMenu_data() {
            return [
                { tag: "add to queue", value: "add_queue", call: "queue:12" },
                { tag: "play next", value: "play_next", call: "next:12" }
            ]
        }
        function test_contextMenu(data) {
            const panel = makePanel()
            const row = findNamed(panel, "playlistRow_1")
            mouseClick(row, 40, row.height / 2, Qt.RightButton)
            const menu = panel.menu
            tryCompare(menu, "visible", true)
            compare(menu.entries.map(e => e.divider ? "-" : e.label), ["Add to Queue", "Play Next", "-", "Rename", "Delete"])
            verify(menu.entries[4].danger)
            // Opened where the pointer was, mapped into the menu's layer.
            const at = row.mapToItem(menu.parent, 40, row.height / 2)
            compare(Math.round(menu.x), Math.round(at.x))
            compare(Math.round(menu.y), Math.round(at.y))
            menu.chosen(data.value, menu.context)
            compare(panel.controller.calls.filter(c => !c.startsWith("select")), [data.call])
            menu.close()
        }

        function test_renameAndDeleteAskTheDialogs() {
            const panel = makePanel()
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'deletePlaylistRequested' }", stage)
            spy.target = panel
            const row = findNamed(panel, "playlistRow_0")
            mouseClick(row, 40, row.height / 2, Qt.RightButton)
            panel.menu.chosen("delete", panel.menu.context)
            panel.menu.close()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 11)
            compare(spy.signalArguments[0][1], "rock")
        }

        function test_rowLooks() {
            const panel = makePanel()
            const accent = AppState.displayedAccent
            const playing = findNamed(panel, "playlistRow_1")
            const plain = findNamed(panel, "playlistRow_2")
            // The playing track's playlist: accent rule, label and icon.
            compare(findNamed(playing, "leftRule").opacity, 1)
            verify(Qt.colorEqual(findNamed(playing, "rowLabel").color, accent))
            tryVerify(() => Qt.colorEqual(findNamed(playing, "rowBackground").color, Kit.alpha(accent, 35)))
            verify(Qt.colorEqual(findNamed(playing, "rowCount").color, Kit.alpha(accent, 160)))
            // A plain row, neither selected nor hovered.
            compare(findNamed(plain, "leftRule").opacity, 0)
            verify(Qt.colorEqual(findNamed(plain, "rowLabel").color, Kit.alpha("white", 160)))
            verify(Qt.colorEqual(findNamed(plain, "rowCount").color, Kit.alpha("white", 60)))
            // Selected: bright, on a light background.
            AppState.selectPlaylist(13)
            verify(Qt.colorEqual(findNamed(plain, "rowLabel").color, "white"))
            tryVerify(() => Qt.colorEqual(findNamed(plain, "rowBackground").color, Kit.alpha("white", 28)))
            // The highlight goes when the model says so.
            panel.controller.model.setProperty(1, "highlighted", false)
            tryCompare(findNamed(playing, "leftRule"), "opacity", 0)
        }
    }
}
