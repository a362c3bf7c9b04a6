import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The metadata dialog loads and its idle state closes on CANCEL and Escape;
// with no track to edit it offers nothing to save and shows no busy state.
// While a save runs it cannot be dismissed: Escape and a second SAVE do
// nothing, CANCEL stops the run after the current track and the dialog
// closes when the run has ended.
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

    EditFixture { id: library }

    Component {
        id: editComponent
        EditMetadataDialog {}
    }

    TestCase {
        name: "EditMetadataDialog"
        when: windowShown

        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.close(DialogHost.top)
            tryVerify(() => !library.stopEdits(), 15000, "no edit left running")
        }

        function test_idleDialogCloses_data() {
            return [
                { tag: "cancel", dismiss: (d) => findChild(d, "cancelButton").tap() },
                { tag: "escape", dismiss: (d) => keyClick(Qt.Key_Escape) },
            ]
        }
        function test_idleDialogCloses(data) {
            const d = DialogHost.open(editComponent, { accent: "#ff3366", paths: [] }, top)
            verify(d, "the dialog loads")
            compare(d.title, "EDIT METADATA")
            compare(d.busy, false)
            compare(findChild(d, "progressText").visible, false)
            compare(findChild(d, "noArtwork").visible, true)
            compare(findChild(d, "mixedArtwork").visible, false)
            data.dismiss(d)
            compare(DialogHost.depth, 0)
        }
    
        // Bulk edits have no title row: the genre is one they share.
        function typeGenre(d, text) {
            const input = findChild(d, "input_genre")
            verify(input, "the genre row has an input")
            input.text = text
        }

        // Tab and Shift+Tab go from field to field in reading order, past the
        // buttons, and round within the dialog: a digit typed after each key
        // lands in the next field, the first field taking the last digit too.
        function test_tabMovesThroughTheFields_data() {
            const reading = ["title", "artist", "album", "genre", "year", "trackNumber", "discNumber", "composer",
                             "comment"]
            return [
                { tag: "one track, Tab", tracks: 1, key: Qt.Key_Tab, modifiers: Qt.NoModifier, order: reading },
                { tag: "one track, Shift+Tab", tracks: 1, key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier,
                  order: [reading[0]].concat(reading.slice(1).reverse()) },
                { tag: "several tracks, Tab", tracks: 2, key: Qt.Key_Tab, modifiers: Qt.NoModifier,
                  order: reading.slice(1) },
            ]
        }
        function test_tabMovesThroughTheFields(data) {
            const paths = library.addTracks(data.tracks)
            compare(paths.length, data.tracks)
            const d = DialogHost.open(editComponent, { accent: "#ff3366", paths: paths }, top)
            const fields = data.order.map((key) => findChild(d, "input_" + key))
            const before = fields.map((f) => f.text)
            fields[0].forceFocus()
            verify(fields[0].inputFocused)
            const n = fields.length
            for (let i = 0; i <= n; ++i) {
                if (i > 0)
                    keyClick(data.key, data.modifiers)
                keyClick(String(i % 10))
            }
            for (let k = 0; k < n; ++k)
                compare(fields[k].text, before[k] + String(k) + (k === 0 ? String(n % 10) : ""), data.order[k])
            verify(fields[0].inputFocused, "the focus came round to the first field")
            compare(behind.text, "", "nothing reached the screen behind")
        }

        function test_savingIsNotDismissible() {
            const paths = library.addTracks(3)
            compare(paths.length, 3)
            const d = DialogHost.open(editComponent, { accent: "#ff3366", paths: paths }, top)
            compare(d.controller.trackCount, 3)
            typeGenre(d, "Renamed")
            findChild(d, "saveButton").tap()
            compare(d.busy, true)
            compare(findChild(d, "saveButton").loading, true)

            keyClick(Qt.Key_Escape)
            compare(DialogHost.depth, 1)
            // A second SAVE starts no second run.
            findChild(d, "saveButton").tap()
            compare(DialogHost.depth, 1)

            // The run reports its first track, then CANCEL stops it there.
            tryVerify(() => d.controller.progressTotal === 3, 5000)
            findChild(d, "cancelButton").tap()
            compare(DialogHost.depth, 1, "the dialog stays until the current track is done")
            tryCompare(DialogHost, "depth", 0, 15000)
            compare(library.genre(paths[0]), "Renamed")
            compare(library.genre(paths[2]), "")
        }

        // The bulk save's bar: the fill starts where the track starts and is
        // done/total of its width, however long the bar ran indeterminate
        // before the first count came.
        function test_progressFillStartsAtTheTrack() {
            // Each track's write runs FFmpeg three times (two checksums and the
            // write), so 1.5 s a run keeps the real count away for 4.5 s and a
            // cancel still ends well inside the wait below on a loaded machine.
            const paths = library.addTracks(3, 1.5)
            const d = DialogHost.open(editComponent, { accent: "#ff3366", paths: paths }, top)
            typeGenre(d, "Counted")
            findChild(d, "saveButton").tap()
            compare(d.busy, true)
            const track = findChild(d, "progressTrack")
            const fill = findChild(d, "progressFill")
            tryVerify(() => track.width > 0)
            for (const done of [0, 1, 3]) {
                library.showProgress(done, 3)
                compare(d.controller.progressDone, done)
                compare(fill.mapToItem(null, 0, 0).x, track.mapToItem(null, 0, 0).x, "fill at " + done + "/3")
                fuzzyCompare(fill.width, track.width * done / 3, 0.01, "width at " + done + "/3")
            }
            findChild(d, "cancelButton").tap()
            tryCompare(DialogHost, "depth", 0, 15000)
        }
    }
}
