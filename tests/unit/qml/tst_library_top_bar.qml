import QtQuick
import QtTest
import Sonavell

// The top bar's wiring: the buttons each selection shows, the clear
// dialogs and what confirming or cancelling hands to the controller, ADD
// STREAM, and the search field's keys and focus.
Item {
    id: stage
    width: 1000
    height: 600

    // Records what the bar asks of its controller.
    Component {
        id: fakeControllerComponent
        QtObject {
            property var buttons: []
            property string text: ""
            property var calls: []
            signal focusRequested()
            function press(id) { calls = calls.concat(["press:" + id]) }
            function confirmClear(id) { calls = calls.concat(["clear:" + id]) }
            function edit(t) { calls = calls.concat(["edit:" + t]) }
            function clearSearch() { calls = calls.concat(["clearSearch"]) }
            function setFieldFocused(f) { AppState.searchFocused = f }
        }
    }

    Component {
        id: barComponent
        LibraryTopBar {
            width: 1000
        }
    }

    DialogLayer {
        id: layer
        anchors.fill: parent
        z: 10
    }

    SignalSpy {
        id: streamSpy
        signalName: "addStreamRequested"
    }

    TestCase {
        name: "LibraryTopBar"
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

        function init() {
            AppState.selectPlaylist(undefined)
            AppState.setLibrarySearchQuery("")
        }
        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.dismissTop()
            AppState.selectPlaylist(undefined)
            AppState.setLibrarySearchQuery("")
        }

        function makeBar(fake) {
            const props = fake ? { controller: fake } : {}
            const bar = createTemporaryObject(barComponent, stage, props)
            verify(bar)
            return bar
        }

        function visibleLabels(bar) {
            const box = findNamed(bar, "sectionButtons")
            const out = []
            const stack = [box]
            while (stack.length > 0) {
                const it = stack.shift()
                if (it.objectName.startsWith("sectionButton_") && it.visible)
                    out.push(it.label)
                for (let i = 0; i < it.children.length; ++i)
                    stack.push(it.children[i])
            }
            return out
        }

        function test_buttonsPerSelection_data() {
            return [
                { tag: "all audio", id: undefined, labels: ["IMPORT FILES", "IMPORT FOLDER", "CLEAR AUDIO LIBRARY", "PLAY ALL"] },
                { tag: "favorites", id: -1, labels: ["PLAY ALL"] },
                { tag: "all videos", id: -2, labels: ["IMPORT FILES", "IMPORT FOLDER", "CLEAR VIDEO LIBRARY", "PLAY ALL"] },
                { tag: "all streams", id: -3, labels: ["ADD STREAM", "CLEAR STREAM LIBRARY", "PLAY ALL"] },
                { tag: "a playlist", id: 4, labels: ["CLEAR PLAYLIST", "ADD TO QUEUE"] }
            ]
        }
        function test_buttonsPerSelection(data) {
            const bar = makeBar()
            AppState.selectPlaylist(data.id)
            tryCompare(bar, "height", 35)
            compare(visibleLabels(bar), data.labels)
        }

        // A narrow bar clips the buttons; the search box keeps its place
        // and size.
        function test_narrowBarClips() {
            const bar = makeBar()
            bar.width = 420
            const box = findNamed(bar, "sectionButtons")
            verify(box.clip)
            verify(box.width < box.children[0].width)
            const search = findNamed(bar, "searchBox")
            compare(search.width, 200)
            verify(search.x >= box.x + box.width)
        }

        function test_clearDialogs_data() {
            return [
                { tag: "playlist", id: "clearPlaylist", title: "CLEAR PLAYLIST", confirm: "CLEAR", lines: 1 },
                { tag: "audio", id: "clearAudio", title: "CLEAR AUDIO LIBRARY", confirm: "CLEAR AUDIO LIBRARY", lines: 3 },
                { tag: "video", id: "clearVideo", title: "CLEAR VIDEO LIBRARY", confirm: "CLEAR VIDEO LIBRARY", lines: 3 },
                { tag: "streams", id: "clearStreams", title: "CLEAR STREAM LIBRARY", confirm: "CLEAR STREAM LIBRARY", lines: 2 }
            ]
        }
        function test_clearDialogs(data) {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            const bar = makeBar(fake)
            // Cancel first: nothing reaches the controller.
            let dialog = bar._confirmClear(data.id)
            verify(dialog)
            compare(dialog.title, data.title)
            compare(dialog.width, 380)
            compare(Qt.colorEqual(dialog.barrierColor, Qt.rgba(0, 0, 0, 150 / 255)), true)
            compare(findNamed(dialog, "clearBody").children.length - 1, data.lines)
            const cancel = findNamed(dialog, "cancelButton")
            compare(cancel.label, "CANCEL")
            verify(Qt.colorEqual(cancel.color, "#FFAFAFAF"))
            mouseClick(cancel)
            tryCompare(DialogHost, "depth", 0)
            compare(fake.calls, [])
            // Then confirm.
            dialog = bar._confirmClear(data.id)
            const confirm = findNamed(dialog, "confirmButton")
            compare(confirm.label, data.confirm)
            verify(Qt.colorEqual(confirm.color, "#FFF85044"))
            mouseClick(confirm)
            tryCompare(DialogHost, "depth", 0)
            compare(fake.calls, ["clear:" + data.id])
        }

        function test_audioDialogTexts() {
            const bar = makeBar(createTemporaryObject(fakeControllerComponent, stage))
            const dialog = bar._confirmClear("clearAudio")
            const body = findNamed(dialog, "clearBody")
            const lines = []
            for (let i = 0; i < body.children.length; ++i)
                if (body.children[i].objectName === "bodyLine")
                    lines.push(body.children[i])
            compare(lines[0].text, "This will remove all audio tracks from the library and their references from playlists.")
            compare(lines[1].text, "Playlists that become empty will be deleted. Dynamic playlists and video tracks are not affected.")
            compare(lines[2].text, "Your files on disk are not affected.")
            compare(lines[2].font.weight, 600)
            verify(Qt.colorEqual(lines[1].color, Kit.alpha("white", 120)))
            compare(body.spacing, 10)
        }

        function test_buttonsReachTheController() {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            fake.buttons = [{ id: "importFiles", label: "IMPORT FILES" }, { id: "playAll", label: "PLAY ALL" },
                            { id: "addStream", label: "ADD STREAM" }]
            const bar = makeBar(fake)
            streamSpy.target = bar
            streamSpy.clear()
            mouseClick(findNamed(bar, "sectionButton_importFiles"))
            mouseClick(findNamed(bar, "sectionButton_playAll"))
            mouseClick(findNamed(bar, "sectionButton_addStream"))
            compare(fake.calls, ["press:importFiles", "press:playAll"])
            compare(streamSpy.count, 1)
            verify(Qt.colorEqual(streamSpy.signalArguments[0][0], AppState.displayedAccent))
            compare(streamSpy.signalArguments[0][1], true)
        }

        function test_fieldKeys() {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            const bar = makeBar(fake)
            const input = bar.searchInput
            input.forceFocus()
            verify(input.inputFocused)
            verify(AppState.searchFocused)
            keyClick(Qt.Key_A)
            compare(fake.calls, ["edit:a"])
            AppState.setLibrarySearchQuery("a")
            const clearButton = findNamed(bar, "clearSearchButton")
            verify(clearButton.visible)
            keyClick(Qt.Key_Escape)
            compare(fake.calls, ["edit:a", "clearSearch"])
            compare(input.text, "")
            verify(!input.inputFocused)
            verify(!AppState.searchFocused)

            const nonce = AppState.libraryListFocusNonce
            input.forceFocus()
            keyClick(Qt.Key_Down)
            compare(AppState.libraryListFocusNonce, nonce + 1)
            verify(!input.inputFocused)
        }

        function test_focusRequestAndOutsideText() {
            const fake = createTemporaryObject(fakeControllerComponent, stage)
            const bar = makeBar(fake)
            fake.focusRequested()
            verify(bar.searchInput.inputFocused)
            fake.text = "from elsewhere"
            compare(bar.searchInput.text, "from elsewhere")
        }

        function test_searchFocusedFalseOnDisposal() {
            const bar = makeBar()
            bar.searchInput.forceFocus()
            verify(AppState.searchFocused)
            bar.destroy()
            wait(0)
            verify(!AppState.searchFocused)
        }
    }
}
