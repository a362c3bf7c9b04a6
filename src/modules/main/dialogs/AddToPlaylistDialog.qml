import QtQuick
import Sonavell

ZDialog {
    id: dialog

    property color accent: AppState.displayedAccent
    property var paths: []
    // The chosen playlist's id; none at first.
    property var chosenId: undefined

    objectName: "addToPlaylistDialog"
    title: "ADD TO PLAYLIST"
    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)

    Column {
        PlaylistOption {
            objectName: "newPlaylistOption"
            width: parent.width
            icon: "assets/icons/ui/plus.svg"
            label: "New Playlist..."
            accent: dialog.accent
            onTap: {
                const paths = dialog.paths
                const accent = dialog.accent
                dialog.done(undefined)
                PlaylistPicker.showNewPlaylistAndAddTracks(PlaylistPicker, paths)
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Kit.alpha(dialog.accent, 30)
            visible: choices.count > 0
        }
        Item { width: 1; height: 4; visible: choices.count > 0 }
        ListView {
            id: choices
            objectName: "playlistChoices"
            width: parent.width
            height: Math.min(contentHeight, 116)
            visible: count > 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: actions.playlists
            delegate: PlaylistOption {
                required property var modelData
                width: ListView.view.width
                icon: "assets/icons/ui/queue_music.svg"
                label: modelData.name
                accent: dialog.accent
                selected: dialog.chosenId === modelData.id
                onTap: dialog.chosenId = modelData.id
            }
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
            objectName: "addButton"
            label: "ADD"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            disabled: dialog.chosenId === undefined
            onTap: {
                if (dialog.chosenId === undefined)
                    return
                actions.add(dialog.chosenId, dialog.paths)
                dialog.done(undefined)
            }
        }
    ]

    PlaylistDialogs { id: actions }
}
