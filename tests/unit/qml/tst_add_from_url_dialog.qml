import QtQuick
import QtTest
import Sonavell

// The add-from-URL dialog's wiring: the link input has the focus, blank and
// scheme-less links are handled before any request, CANCEL closes, and the
// playlist question reads the right sentence for each target.
Item {
    id: top
    width: 800
    height: 600

    DialogLayer {
        anchors.fill: parent
    }

    Component {
        id: urlComponent
        AddFromUrlDialog {}
    }

    Component {
        id: confirmComponent
        ConfirmPlaylistImportDialog {}
    }

    TestCase {
        name: "AddFromUrlDialog"
        when: windowShown

        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.close(DialogHost.top)
        }

        function openUrl(toLibrary) {
            const d = DialogHost.open(urlComponent, { accent: "#ff3366", toLibrary: toLibrary }, null)
            tryVerify(() => d.input.inputFocused)
            return d
        }

        function button(d, name) {
            const b = findChild(d, name)
            verify(b, name)
            return b
        }

        function test_linksHandledBeforeAnyRequest_data() {
            return [
                { tag: "empty", typed: "", error: "" },
                { tag: "blank", typed: "   ", error: "" },
                { tag: "no scheme", typed: "example.com/radio", error: "Enter a valid http:// or https:// URL" },
                { tag: "other scheme", typed: "ftp://example.com/a.mp3", error: "Enter a valid http:// or https:// URL" },
            ]
        }
        function test_linksHandledBeforeAnyRequest(data) {
            const d = openUrl(true)
            compare(d.title, "ADD FROM URL")
            d.input.text = data.typed
            keyClick(Qt.Key_Return)
            compare(d.controller.checking, false)
            compare(d.controller.error, data.error)
            const line = findChild(d, "errorLine")
            compare(line.visible, data.error !== "")
            compare(line.textFormat, Text.PlainText)
            // The text stays for correction and the dialog stays open.
            compare(d.input.text, data.typed)
            compare(DialogHost.depth, 1)
            compare(button(d, "addButton").label, "ADD")
        }

        function test_cancelCloses() {
            const d = openUrl(false)
            d.input.text = "https://example.com/live"
            button(d, "cancelButton").tap()
            compare(DialogHost.depth, 0)
        }

        function test_confirmationSentence_data() {
            return [
                { tag: "library", toLibrary: true,
                  text: "Create a playlist named \"Road <b>Trip</b>\" with these 12 YouTube tracks, and add them to ALL STREAMS?" },
                { tag: "queue", toLibrary: false,
                  text: "Add these 12 YouTube tracks from \"Road <b>Trip</b>\" to the queue?" },
            ]
        }
        function test_confirmationSentence(data) {
            let answer = "none"
            const d = DialogHost.open(confirmComponent,
                                      { accent: "#ff3366", playlistTitle: "Road <b>Trip</b>", count: 12,
                                        toLibrary: data.toLibrary },
                                      top, (a) => { answer = a })
            compare(d.title, "IMPORT YOUTUBE PLAYLIST")
            const question = findChild(d, "question")
            compare(question.text, data.text)
            // A playlist title from the network is never read as markup.
            compare(question.textFormat, Text.PlainText)
            button(d, "noButton").tap()
            compare(answer, false)
            compare(DialogHost.depth, 0)
        }
    }
}
