import QtQuick
import Sonavell

PlaylistNameDialog {
    id: dialog

    property var playlistId
    property string currentName

    objectName: "renamePlaylistDialog"
    title: "RENAME PLAYLIST"
    confirmLabel: "RENAME"
    initialName: currentName
    confirm: (text) => actions.rename(dialog.playlistId, text)

    PlaylistDialogs { id: actions }
}
