import QtQuick
import QtTest
import Sonavell

// The metadata dialog loads and its idle state closes on CANCEL and Escape;
// with no track to edit it offers nothing to save and shows no busy state.
Item {
    id: top
    width: 800
    height: 600

    DialogLayer {
        anchors.fill: parent
    }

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
    }
}
