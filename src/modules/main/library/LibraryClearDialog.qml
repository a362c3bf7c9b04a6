import QtQuick
import Sonavell

// The confirmation before a clear: the playlist's members, or one whole
// section of the library. Closes with true on confirm; the clear itself runs
// in the top bar's controller.
ZDialog {
    id: dialog
    objectName: "libraryClearDialog"

    // "clearPlaylist", "clearAudio", "clearVideo" or "clearStreams".
    property string kind
    property color accent: AppState.displayedAccent

    readonly property var _texts: ({
        clearPlaylist: {
            title: "CLEAR PLAYLIST",
            confirm: "CLEAR",
            lines: [{ text: "Remove all tracks from this playlist? The tracks stay in your library.", alpha: 179 }]
        },
        clearAudio: {
            title: "CLEAR AUDIO LIBRARY",
            confirm: "CLEAR AUDIO LIBRARY",
            lines: [
                { text: "This will remove all audio tracks from the library and their references from playlists.", alpha: 180 },
                { text: "Playlists that become empty will be deleted. Dynamic playlists and video tracks are not affected.", alpha: 120 },
                { text: "Your files on disk are not affected.", alpha: 160, strong: true }
            ]
        },
        clearVideo: {
            title: "CLEAR VIDEO LIBRARY",
            confirm: "CLEAR VIDEO LIBRARY",
            lines: [
                { text: "This will remove all video tracks from the library and their references from playlists.", alpha: 180 },
                { text: "Playlists that become empty will be deleted. Dynamic playlists and audio tracks are not affected.", alpha: 120 },
                { text: "Your files on disk are not affected.", alpha: 160, strong: true }
            ]
        },
        clearStreams: {
            title: "CLEAR STREAM LIBRARY",
            confirm: "CLEAR STREAM LIBRARY",
            lines: [
                { text: "This will remove all stream tracks from the library and their references from playlists.", alpha: 180 },
                { text: "Playlists that become empty will be deleted. Audio and video tracks are not affected.", alpha: 120 }
            ]
        }
    })
    readonly property var _text: _texts[kind] || _texts.clearPlaylist

    width: 380
    title: _text.title
    titleColor: kind === "clearPlaylist" ? accent : Kit.alpha("white", 220)
    dividerColor: Kit.alpha(accent, 60)
    barrierColor: Qt.rgba(0, 0, 0, 150 / 255)

    Column {
        objectName: "clearBody"
        spacing: 10
        Repeater {
            model: dialog._text.lines
            delegate: KitText {
                required property var modelData
                objectName: "bodyLine"
                width: parent ? parent.width : 0
                wrapMode: Text.Wrap
                text: modelData.text
                font.pixelSize: 12
                font.weight: modelData.strong ? 600 : 400
                lineHeight: 1.4
                color: Kit.alpha("white", modelData.alpha)
            }
        }
    }

    actions: [
        ZButton {
            objectName: "cancelButton"
            label: "CANCEL"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: dialog.done(false)
        },
        ZButton {
            objectName: "confirmButton"
            label: dialog._text.confirm
            variant: ButtonVariant.compact
            color: "#FFF85044"
            onTap: dialog.done(true)
        }
    ]
}
