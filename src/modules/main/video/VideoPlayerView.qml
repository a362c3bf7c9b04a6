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

    VideoSurface {
        objectName: "videoSurface"
        anchors.fill: parent
        controller: VideoService.output
    }

    // Moves up clear of the full-screen media bar.
    SubtitleOverlay {
        anchors.fill: parent
        bottomMargin: root.fullscreen ? 100 : 0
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
