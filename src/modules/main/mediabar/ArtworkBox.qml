import QtQuick
import Sonavell

// A square of artwork with a thin border; without artwork a music note in
// the middle. artwork is an image URL (image://artwork/…), empty for none.
Item {
    id: root

    property string artwork
    property color color: AppState.displayedAccent
    property real size: 62

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        color: Kit.alpha(root.color, 10)
        border.width: 1
        border.color: Kit.alpha(root.color, 100)
    }
    Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        anchors.margins: 1
        visible: root.artwork !== ""
        source: root.artwork
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.ceil(root.size * 2)
        sourceSize.height: Math.ceil(root.size * 2)
        asynchronous: true
        cache: true
        smooth: true
    }
    KitIcon {
        objectName: "placeholder"
        anchors.centerIn: parent
        visible: root.artwork === ""
        source: "assets/icons/ui/music_note.svg"
        size: Math.round(root.size * 0.3)
        color: Kit.alpha(root.color, 80)
    }
}
