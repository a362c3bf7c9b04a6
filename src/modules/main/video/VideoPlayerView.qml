import QtQuick
import Sonavell

// The video of the video service, letterboxed on black, with its subtitle
// line; a double click toggles full screen, the wheel steps the volume, and
// in full screen the arrows seek and Space plays or pauses.
Item {
    id: root

    readonly property bool fullscreen: AppState.videoFullscreen

    VideoKeyHandler {}
    WheelVolume { id: wheelVolume }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoSurface {
        objectName: "videoSurface"
        anchors.fill: parent
        controller: VideoService.output
    }

    // The subtitle cue, drawn here rather than by the player so that it
    // stays sharp at any size and moves up clear of the full-screen bar.
    Rectangle {
        objectName: "subtitleBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.fullscreen ? 100 : 0
        width: subtitleLine.width
        height: subtitleLine.height
        color: "#AA000000"
        visible: subtitleLine.text !== ""

        Text {
            id: subtitleLine
            objectName: "subtitleText"
            width: Math.min(implicitWidth, root.width)
            text: VideoService.subtitleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.family: AppTheme.baseFont
            font.pixelSize: 32
            font.weight: Font.Normal
            font.letterSpacing: 0
            font.wordSpacing: 0
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.4
        }
    }

    MouseArea {
        objectName: "videoMouse"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onDoubleClicked: AppState.toggleVideoFullscreen()
        onWheel: (wheel) => {
            const v = wheelVolume.nextAnyDirection(VideoService.volume, wheel.angleDelta.x, wheel.angleDelta.y)
            if (v !== VideoService.volume)
                VideoService.setVolume(v)
        }
    }
}
