import QtQuick
import Sonavell

ZDialog {
    id: dialog

    property var playlistId
    property string name
    property color accent: AppState.displayedAccent

    objectName: "deletePlaylistDialog"
    title: "DELETE PLAYLIST"
    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)

    // Two runs of plain text in one flow: the name is user text and is never
    // read as markup.
    Item {
        height: sentence.height + 12 * 1.4 + remain.height

        Flow {
            id: sentence
            width: parent.width

            KitText {
                text: "Delete "
                color: Qt.rgba(1, 1, 1, 180 / 255)
                font.pixelSize: 12
            }
            KitText {
                objectName: "playlistName"
                text: dialog.name
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 220 / 255)
                font.pixelSize: 12
                font.weight: Font.DemiBold
                wrapMode: Text.WrapAnywhere
                width: Math.min(implicitWidth, sentence.width)
            }
            KitText {
                text: "?"
                color: Qt.rgba(1, 1, 1, 180 / 255)
                font.pixelSize: 12
            }
        }
        KitText {
            id: remain
            objectName: "remainText"
            y: sentence.height + 12 * 1.4
            width: parent.width
            text: "The tracks inside will remain in your library."
            color: Qt.rgba(1, 1, 1, 180 / 255)
            font.pixelSize: 12
            lineHeight: 1.4
            wrapMode: Text.WordWrap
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
            objectName: "deleteButton"
            label: "DELETE"
            variant: ButtonVariant.compact
            color: "#FFF85044"
            onTap: {
                actions.remove(dialog.playlistId)
                dialog.done(undefined)
            }
        }
    ]

    PlaylistDialogs { id: actions }
}
