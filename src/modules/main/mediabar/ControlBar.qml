import QtQuick
import Sonavell

// The bottom row of the media bar: the video row while a video is active,
// the audio row otherwise, on a dark full-width background.
Rectangle {
    id: root

    implicitHeight: 56
    // The panel colour shows through from below (the window's clear colour,
    // or the full-screen controls' backing): painting it again would cost
    // the rasterizer a pass over the row every frame.
    color: "transparent"

    Loader {
        id: row
        objectName: "controlRow"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        sourceComponent: VideoService.active ? videoRow : audioRow
    }
    Component { id: audioRow; AudioControls {} }
    Component { id: videoRow; VideoControls {} }
}
