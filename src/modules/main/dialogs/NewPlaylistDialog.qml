import QtQuick
import Sonavell

// A new, empty playlist, added at the end of the list.
PlaylistNameDialog {
    id: dialog

    objectName: "newPlaylistDialog"
    title: "NEW PLAYLIST"
    confirmLabel: "CREATE"
    confirm: (text) => actions.create(text)

    PlaylistDialogs { id: actions }
}
