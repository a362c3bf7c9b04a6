import QtQuick
import Sonavell

// The enlarged artwork, opened on the dialog host: a square at 80 % of the
// space, scaled to fit; a click anywhere closes it.
Item {
    id: root

    property string artwork
    readonly property color barrierColor: Qt.rgba(0, 0, 0, 180 / 255)
    readonly property real side: parent ? Math.min(parent.width, parent.height) * 0.8 : 0

    width: side
    height: side
    y: parent ? Math.round((parent.height - height) / 2) : 0

    Image {
        objectName: "image"
        anchors.fill: parent
        source: root.artwork
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        asynchronous: true
    }
    MouseArea {
        // Covers the barrier too: the click beside the image also closes.
        parent: root.parent
        anchors.fill: parent
        onClicked: DialogHost.close(root)
    }
}
