import QtQuick
import Sonavell

// The content area: the video view while a video is loaded; otherwise the
// audio visualizer while audio plays or is paused, else the blank area, with
// an 800 ms cross-fade between those two. Only the two flags below rebuild
// it: each is a value binding, so the engine's other changes stop here.
Item {
    id: root

    readonly property bool videoActive: VideoService.active
    readonly property bool audioShown: AudioService.state === Enums.AudioPlayerState.playing
                                       || AudioService.state === Enums.AudioPlayerState.paused
    readonly property int fadeMs: 800

    Loader {
        objectName: "contentVideo"
        anchors.fill: parent
        // In full screen the main module shows its own view; one view on
        // screen means one key handler.
        active: root.videoActive && !AppState.videoFullscreen
        sourceComponent: VideoPlayerView {}
    }

    Item {
        anchors.fill: parent
        visible: !root.videoActive

        // The blank area, under the visualizer: the outgoing visualizer
        // fades out over it.
        Item {
            id: blank
            objectName: "contentBlank"
            anchors.fill: parent
            enabled: !root.audioShown
            opacity: root.audioShown ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: root.fadeMs } }

            // A focus target Tab passes over, swallowing keys while focused.
            activeFocusOnTab: false
            Keys.onPressed: (event) => event.accepted = true
            Keys.onReleased: (event) => event.accepted = true

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: blank.forceActiveFocus()
                onClicked: AppState.blurQueue()
            }
        }

        Loader {
            id: visualizer
            objectName: "contentVisualizer"
            anchors.fill: parent
            // Kept while it fades out.
            active: root.audioShown || opacity > 0
            opacity: root.audioShown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
            sourceComponent: AudioVisualizer {}
        }
    }
}
