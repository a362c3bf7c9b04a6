import QtQuick
import QtTest
import Sonavell

// The playlist dialogs as the user meets them, on the app's library: which
// texts and keys close them, what ADD offers, and the delete sentence.
Item {
    id: top
    width: 800
    height: 600

    // A field of the screen behind the dialogs, as the library's search.
    ZInput {
        id: behind
        objectName: "behind"
    }
    DialogLayer {
        anchors.fill: parent
    }
    PlaylistDialogs { id: playlists }

    Component { id: newDialog; NewPlaylistDialog {} }
    Component { id: renameDialog; RenamePlaylistDialog {} }
    Component { id: deleteDialog; DeletePlaylistDialog {} }

    TestCase {
        name: "PlaylistDialogs"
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
        function idOf(name) {
            const list = playlists.playlists
            for (let i = 0; i < list.length; ++i)
                if (list[i].name === name)
                    return list[i].id
            return -1
        }
        function ensure(name) {
            if (idOf(name) < 0)
                playlists.create(name)
            tryVerify(() => idOf(name) >= 0)
            return idOf(name)
        }
        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.close(DialogHost.top)
        }

        // Typing into the focused field, then Enter or the button.
        function test_names_data() {
            return [
                { tag: "blank, Enter", dialog: "new", text: "   ", enter: true, closes: false, created: "" },
                { tag: "blank, button", dialog: "new", text: "   ", enter: false, closes: false, created: "" },
                { tag: "trimmed, Enter", dialog: "new", text: " Road Trip ", enter: true, closes: true, created: "Road Trip" },
                { tag: "taken, button", dialog: "new", text: "Taken", enter: false, closes: false, created: "" },
                { tag: "rename to itself, Enter", dialog: "rename", text: "", enter: true, closes: true, created: "" },
                { tag: "rename to a taken name", dialog: "rename", text: "Taken", enter: false, closes: false, created: "" },
            ]
        }
        function test_names(data) {
            ensure("Taken")
            const own = ensure("Own Name")
            // Each row starts without the playlist an earlier row created.
            if (idOf("Road Trip") >= 0)
                playlists.remove(idOf("Road Trip"))
            tryVerify(() => idOf("Road Trip") < 0)
            const before = playlists.playlists.length
            const d = data.dialog === "new"
                ? DialogHost.open(newDialog, {})
                : DialogHost.open(renameDialog, { playlistId: own, currentName: "Own Name" })
            verify(d)
            const field = findNamed(d, "nameField")
            // The field asks for the focus after the first frame.
            tryVerify(() => field.inputFocused)
            if (data.dialog === "rename")
                compare(field.text, "Own Name")
            keyClick(Qt.Key_End)
            if (data.dialog === "rename" && data.text !== "") {
                field.text = ""
            }
            for (const ch of data.text)
                keyClick(ch)
            if (data.enter)
                keyClick(Qt.Key_Return)
            else
                mouseClick(findNamed(d, "confirmButton"))
            compare(DialogHost.depth, data.closes ? 0 : 1)
            if (data.created !== "")
                tryVerify(() => idOf(data.created) >= 0)
            else
                compare(playlists.playlists.length, before)
            if (data.dialog === "rename")
                compare(idOf("Own Name"), own)
        }

        // The dialog's one field keeps the focus on Tab and Shift+Tab: they
        // never reach the screen behind the barrier.
        function test_tabStaysInTheOnlyField() {
            const d = DialogHost.open(newDialog, {})
            const field = findNamed(d, "nameField")
            tryVerify(() => field.inputFocused)
            keyClick("a")
            keyClick(Qt.Key_Tab)
            keyClick("b")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            keyClick("c")
            compare(field.text, "abc")
            verify(field.inputFocused)
            compare(behind.text, "")
        }

        // The name is user text: markup in it is shown as typed.
        function test_deleteSentence() {
            const d = DialogHost.open(deleteDialog, { playlistId: 999, name: "<b>x</b> & y" })
            const name = findNamed(d, "playlistName")
            compare(name.text, "<b>x</b> & y")
            compare(name.textFormat, Text.PlainText)
            compare(findNamed(d, "remainText").text, "The tracks inside will remain in your library.")
            compare(d.title, "DELETE PLAYLIST")
            verify(Qt.colorEqual(findNamed(d, "deleteButton").color, "#FFF85044"))
        }

        function test_addWaitsForAChoice() {
            ensure("Taken")
            const d = PlaylistPicker.showPlaylistPickerDialog(top, ["/m/none.mp3"])
            verify(d)
            compare(d.title, "ADD TO PLAYLIST")
            const add = findNamed(d, "addButton")
            verify(add.disabled)
            const choices = findNamed(d, "playlistChoices")
            verify(choices.visible)
            verify(choices.height <= 116)
            mouseClick(add)
            compare(DialogHost.depth, 1)
            mouseClick(choices.itemAtIndex(0))
            verify(!add.disabled)
            verify(choices.itemAtIndex(0).selected)
            mouseClick(choices.itemAtIndex(0))
            verify(choices.itemAtIndex(0).selected)
        }

        // "New Playlist..." swaps to the new-playlist dialog with the paths.
        function test_newPlaylistOptionSwaps() {
            const d = PlaylistPicker.showPlaylistPickerDialog(top, ["/m/a.mp3", "/m/b.mp3"])
            mouseClick(findNamed(d, "newPlaylistOption"))
            compare(DialogHost.depth, 1)
            const next = DialogHost.top
            compare(next.objectName, "newPlaylistAndAddDialog")
            compare(next.paths, ["/m/a.mp3", "/m/b.mp3"])
            compare(next.title, "NEW PLAYLIST")
        }

        function test_noPlaylistsOnlyOfferNew() {
            // The ids first: the list property is read again on each access.
            const ids = playlists.playlists.map((p) => p.id)
            for (const id of ids)
                playlists.remove(id)
            tryVerify(() => playlists.playlists.length === 0, 5000, JSON.stringify(playlists.playlists))
            const d = PlaylistPicker.showPlaylistPickerDialog(top, [])
            verify(findNamed(d, "newPlaylistOption").visible)
            verify(!findNamed(d, "playlistChoices").visible)
        }

        function test_manyPlaylistsScrollInside() {
            for (let i = 0; i < 12; ++i)
                ensure("Many " + i)
            const d = PlaylistPicker.showPlaylistPickerDialog(top, [])
            const choices = findNamed(d, "playlistChoices")
            compare(choices.height, 116)
            verify(choices.contentHeight > 116)
        }
    }
}
