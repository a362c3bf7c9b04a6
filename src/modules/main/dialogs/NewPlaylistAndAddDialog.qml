import QtQuick
import Sonavell

// A new playlist holding the given tracks.
PlaylistNameDialog {
    id: dialog

    property var paths: []

    objectName: "newPlaylistAndAddDialog"
    title: "NEW PLAYLIST"
    confirmLabel: "CREATE"
    confirm: (text) => actions.createAndAdd(text, dialog.paths)

    PlaylistDialogs { id: actions }
}
