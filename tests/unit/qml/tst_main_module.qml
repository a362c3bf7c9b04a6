import QtQuick
import QtTest
import Sonavell

Item {
    id: top
    width: 1000
    height: 700

    Component { id: dockComponent; DockableLibrary { width: 600 } }
    Component { id: queueComponent; QueuePanel { height: 400 } }
    Component { id: mainComponent; MainModule { anchors.fill: parent } }
    DialogLayer { anchors.fill: parent; z: 10 }

    TestCase {
        name: "MainModule"
        when: windowShown

        function cleanup() {
            if (AppState.videoFullscreen)
                AppState.exitVideoFullscreen()
        }

        function test_dockedHeight_data() {
            return [
                { tag: "stored 40 opens 100", stored: 40, available: 700, shown: 100 },
                { tag: "stored 300 in 700", stored: 300, available: 700, shown: 300 },
                { tag: "column 250 caps at 150", stored: 300, available: 250, shown: 150 },
                { tag: "column 150 gives exactly 100", stored: 300, available: 150, shown: 100 },
            ]
        }
        function test_dockedHeight(data) {
            AppState.setLibraryDockedHeight(data.stored)
            const dock = createTemporaryObject(dockComponent, top, { availableHeight: data.available })
            compare(dock.height, data.shown)
        }

        function test_queueWidth_data() {
            return [
                { tag: "stored 900 opens 500", stored: 900, shown: 500 },
                { tag: "stored 40 opens 150", stored: 40, shown: 150 },
                { tag: "stored 280", stored: 280, shown: 280 },
            ]
        }
        function test_queueWidth(data) {
            AppState.setQueuePanelWidth(data.stored)
            const panel = createTemporaryObject(queueComponent, top)
            compare(panel.width, data.shown)
        }

        // Up makes it taller up to the column minus 100, down stops at 100;
        // the stored height changes only at release.
        function test_dockDragKeepsLimitsAndStoresOnce() {
            AppState.setLibraryDockedHeight(300)
            const dock = createTemporaryObject(dockComponent, top, { availableHeight: 600, y: 300 })
            compare(dock.height, 300)
            mousePress(dock, 100, 3)
            mouseMove(dock, 100, -50)
            compare(dock.height, 353)
            mouseMove(dock, 100, -400)
            compare(dock.height, 500)
            compare(AppState.libraryDockedHeight, 300)
            mouseMove(dock, 100, 500)
            compare(dock.height, 100)
            mouseRelease(dock, 100, 500)
            compare(AppState.libraryDockedHeight, 100)
        }

        // A press below the edge is no drag.
        function test_dockDragOnlyFromTheEdge() {
            AppState.setLibraryDockedHeight(300)
            const dock = createTemporaryObject(dockComponent, top, { availableHeight: 600, y: 300 })
            mousePress(dock, 100, 20)
            mouseMove(dock, 100, -100)
            mouseRelease(dock, 100, -100)
            compare(dock.height, 300)
        }

        // Stored taller than the column allows: the drag starts from what is
        // shown, so the first move down already lowers the edge.
        function test_dockDragStartsFromTheShownHeight() {
            AppState.setLibraryDockedHeight(900)
            const dock = createTemporaryObject(dockComponent, top, { availableHeight: 700 })
            compare(dock.height, 600)
            mousePress(dock, 100, 2)
            mouseMove(dock, 100, 52)
            compare(dock.height, 550)
            mouseRelease(dock, 100, 52)
            compare(AppState.libraryDockedHeight, 550)
        }

        function test_queueDragKeepsLimitsAndStoresOnce() {
            AppState.setQueuePanelWidth(280)
            const panel = createTemporaryObject(queueComponent, top, { x: 600 })
            mousePress(panel, 3, 100)
            mouseMove(panel, -40, 100)
            compare(panel.width, 323)
            mouseMove(panel, -500, 100)
            compare(panel.width, 500)
            compare(AppState.queuePanelWidth, 280)
            mouseMove(panel, 600, 100)
            compare(panel.width, 150)
            mouseRelease(panel, 600, 100)
            compare(AppState.queuePanelWidth, 150)
        }

        function test_fullScreenControlsHideAfterThreeSecondsAndComeBack() {
            const main = createTemporaryObject(mainComponent, top)
            AppState.toggleVideoFullscreen()
            const controls = findChild(main, "fullscreenControls")
            const area = findChild(main, "activityArea")
            verify(controls && area)
            compare(findChild(main, "normalLayout").visible, false)
            mouseMove(area, 500, 300)
            const moved = Date.now()
            tryCompare(controls, "enabled", false, 5000)
            verify(Date.now() - moved >= 2900)
            tryCompare(controls, "opacity", 0, 1000)
            compare(area.cursorShape, Qt.BlankCursor)
            mouseMove(area, 510, 300)
            compare(controls.enabled, true)
            compare(area.cursorShape, Qt.ArrowCursor)
            tryCompare(controls, "opacity", 1, 1000)
            AppState.exitVideoFullscreen()
            compare(findChild(main, "normalLayout").visible, true)
        }

        // The one Library instance moves between docked and expanded.
        function test_oneLibraryInstance() {
            if (!AppState.libraryVisible)
                AppState.toggleLibrary()
            if (AppState.libraryExpanded)
                AppState.toggleLibraryExpanded()
            const main = createTemporaryObject(mainComponent, top)
            const library = findChild(main, "libraryInstance")
            compare(library.parent.objectName, "dockedLibraryHolder")
            AppState.toggleLibraryExpanded()
            compare(findChild(main, "libraryInstance"), library)
            compare(library.parent.objectName, "expandedLibraryHolder")
            AppState.toggleLibraryExpanded()
            compare(library.parent.objectName, "dockedLibraryHolder")
        }

        // The library's edit request opens the metadata dialog for exactly
        // the paths it names, and the dialog goes with its close.
        function test_editMetadataRequestOpensTheDialog() {
            if (!AppState.libraryVisible)
                AppState.toggleLibrary()
            const main = createTemporaryObject(mainComponent, top)
            const library = findChild(main, "library")
            verify(library)
            const before = DialogHost.depth
            library.editMetadataRequested(["/m/a.mp3", "/m/b.flac"], "#ff0000")
            compare(DialogHost.depth, before + 1)
            const dialog = DialogHost.top
            compare(dialog.paths.length, 2)
            compare(dialog.paths[1], "/m/b.flac")
            compare(dialog.accent, Qt.color("#ff0000"))
            DialogHost.close(dialog)
            compare(DialogHost.depth, before)
        }

        // The media bar fills its slot and gives the slot its height, so the
        // content above ends where the bar begins.
        function test_mediaBarInItsSlot() {
            const main = createTemporaryObject(mainComponent, top)
            const slot = findChild(main, "mediaBarSlot")
            const bar = findChild(slot, "controlBar")
            verify(bar)
            tryVerify(() => bar.height > 0 && slot.height >= bar.height)
            compare(bar.width, slot.width)
            const content = findChild(main, "contentSlot")
            const contentBottom = content.mapToItem(main, 0, content.height).y
            verify(contentBottom <= slot.mapToItem(main, 0, 0).y + 0.5)
        }

        // The queue footer's add-link button opens the add-from-URL dialog
        // for the queue, not the library.
        function test_queueFooterOpensAddFromUrlForTheQueue() {
            const panel = createTemporaryObject(queueComponent, top)
            const sideBar = findChild(panel, "queueSideBar")
            verify(sideBar)
            const before = DialogHost.depth
            sideBar.addFromUrlRequested()
            compare(DialogHost.depth, before + 1)
            compare(DialogHost.top.toLibrary, false)
            DialogHost.close(DialogHost.top)
            compare(DialogHost.depth, before)
        }

        // Each of the library's dialog requests opens its dialog with what
        // the request carries.
        function test_libraryRequestsOpenTheirDialogs_data() {
            return [
                { tag: "new, no tracks", send: (l) => l.newPlaylistRequested([]),
                  name: "newPlaylistDialog", props: {} },
                { tag: "rename", send: (l) => l.renamePlaylistRequested(7, "Road", "#00ff00"),
                  name: "renamePlaylistDialog", props: { playlistId: 7, currentName: "Road" } },
                { tag: "delete", send: (l) => l.deletePlaylistRequested(9, "Old", "#00ff00"),
                  name: "", props: { playlistId: 9, name: "Old" } },
                { tag: "add link to the library", send: (l) => l.addFromUrlRequested("#00ff00", true),
                  name: "", props: { toLibrary: true } },
            ]
        }
        function test_libraryRequestsOpenTheirDialogs(data) {
            if (!AppState.libraryVisible)
                AppState.toggleLibrary()
            const main = createTemporaryObject(mainComponent, top)
            const library = findChild(main, "library")
            const before = DialogHost.depth
            data.send(library)
            compare(DialogHost.depth, before + 1)
            const dialog = DialogHost.top
            if (data.name !== "")
                compare(dialog.objectName, data.name)
            for (const key in data.props)
                compare(dialog[key], data.props[key], key)
            DialogHost.close(dialog)
            compare(DialogHost.depth, before)
        }
    }
}
