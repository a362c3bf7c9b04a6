import QtQuick
import Sonavell

// Asks before a read YouTube playlist is imported; closes with true (YES)
// or false (NO). Props: accent, title, count, toLibrary.
ZDialog {
    id: root

    property color accent: AppState.displayedAccent
    property string playlistTitle
    property int count: 0
    property bool toLibrary: true

    objectName: "confirmPlaylistImportDialog"
    width: 380
    title: "IMPORT YOUTUBE PLAYLIST"
    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)

    KitText {
        objectName: "question"
        font.pixelSize: 12
        color: Kit.alpha("white", 200)
        wrapMode: Text.Wrap
        text: root.toLibrary
              ? "Create a playlist named \"" + root.playlistTitle + "\" with these " + root.count
                + " YouTube tracks, and add them to ALL STREAMS?"
              : "Add these " + root.count + " YouTube tracks from \"" + root.playlistTitle + "\" to the queue?"
    }

    actions: [
        ZButton {
            objectName: "noButton"
            label: "NO"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: root.done(false)
        },
        ZButton {
            objectName: "yesButton"
            label: "YES"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: root.done(true)
        }
    ]
}
