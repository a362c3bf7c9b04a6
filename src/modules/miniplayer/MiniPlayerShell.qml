import QtQuick
import Sonavell

// The mini player: the audio bar, or the video window while a video is
// active, on the window the controller sizes for each.
Rectangle {
    id: root

    color: "#161616"

    MiniPlayerController {
        id: controller
        objectName: "controller"
        video: VideoService.active
        Component.onCompleted: enter()
    }

    Loader {
        objectName: "miniScreen"
        anchors.fill: parent
        sourceComponent: VideoService.active ? videoWindow : audioBar
    }

    Component {
        id: audioBar
        MiniPlayerAudio { onRestore: controller.restore() }
    }
    Component {
        id: videoWindow
        MiniPlayerVideo { onRestore: controller.restore() }
    }
}
