import QtQuick
import Sonavell

// Takes one stream link and adds it to the library's streams or the queue;
// a YouTube playlist is confirmed first. Open it with
// DialogHost.open(component, { accent, toLibrary }, opener).
ZDialog {
    id: root

    property color accent: AppState.displayedAccent
    // True: ADD STREAM of the library; false: the queue's footer.
    property bool toLibrary: true

    readonly property alias controller: controller
    readonly property alias input: linkInput

    objectName: "addFromUrlDialog"
    width: 380
    title: "ADD FROM URL"
    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)

    AddFromUrlController {
        id: controller
        toLibrary: root.toLibrary
        onDone: root.done(true)
        onConfirmPlaylist: (title, count) => {
            DialogHost.open(confirmComponent,
                            { accent: root.accent, playlistTitle: title, count: count, toLibrary: root.toLibrary },
                            root,
                            (answer) => {
                                if (answer === true)
                                    controller.confirm()
                                else
                                    controller.decline()
                            })
        }
    }

    Component {
        id: confirmComponent
        ConfirmPlaylistImportDialog {}
    }

    Column {
        spacing: 8

        ZInput {
            id: linkInput
            objectName: "linkInput"
            width: parent.width
            fullWidth: true
            focus: true
            hint: "YouTube, YouTube playlist, or SoundCloud URL"
            onSubmitted: controller.submit(linkInput.text)
        }

        KitText {
            objectName: "errorLine"
            width: parent.width
            visible: controller.error !== ""
            text: controller.error
            font.pixelSize: 11
            color: Kit.alpha(AppTheme.red, 220)
            wrapMode: Text.Wrap
        }
    }

    actions: [
        ZButton {
            objectName: "cancelButton"
            label: "CANCEL"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: root.done(false)
        },
        ZButton {
            objectName: "addButton"
            label: controller.checking ? "CHECKING…" : "ADD"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: controller.submit(linkInput.text)
        }
    ]

    // The barrier has the focus on the first frame; the link input takes it
    // right after.
    Component.onCompleted: Qt.callLater(linkInput.forceFocus)
}
