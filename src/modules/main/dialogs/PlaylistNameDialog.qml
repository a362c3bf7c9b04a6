import QtQuick
import Sonavell

// The frame shared by the dialogs that ask for a playlist name: one field,
// CANCEL and the confirming button. confirm(name) does the dialog's work
// and says whether the name was taken; the dialog stays open when it was
// not (blank, or another playlist's name).
ZDialog {
    id: dialog

    property color accent: AppState.displayedAccent
    property string confirmLabel
    property string initialName
    // A function of the typed text returning whether it was accepted.
    property var confirm: function(text) { return false }

    readonly property alias field: input

    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)

    function submit() {
        if (dialog.confirm(input.text))
            dialog.done(undefined)
    }

    // The body stretches its children; the holder takes that width so the
    // field keeps its own 200 px.
    Item {
        height: input.height

        ZInput {
            id: input
            objectName: "nameField"
            hint: "Playlist name"
            text: dialog.initialName
            onSubmitted: dialog.submit()
        }
    }

    actions: [
        ZButton {
            objectName: "cancelButton"
            label: "CANCEL"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: dialog.done(undefined)
        },
        ZButton {
            objectName: "confirmButton"
            label: dialog.confirmLabel
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: dialog.submit()
        }
    ]

    // After the first frame, once the host has placed and focused the dialog.
    Timer {
        interval: 0
        running: true
        onTriggered: input.forceFocus()
    }
}
