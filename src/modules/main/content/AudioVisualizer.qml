import QtQuick
import Sonavell

// The audio visualizer of the content area, bottom to top: the blurred cover
// (or black), the vignette, then the framed cover or the spectrum analyzer,
// and the VU meter against the right edge. The analyzer and the meter fade
// out while paused; at opacity 0 they stop ticking.
Item {
    id: root
    clip: true

    readonly property int mode: AppState.contentVisualizerMode
    readonly property int vuMode: AppState.contentVuMeterMode
    readonly property bool playing: AudioService.state === Enums.AudioPlayerState.playing
    readonly property bool showsArtwork: mode !== Enums.ContentVisualizerMode.analyzers
    readonly property bool showsAnalyzer: mode !== Enums.ContentVisualizerMode.artwork
    readonly property real meterWidth: vuMode === Enums.ContentVuMeterMode.off ? 0
                                       : (AppState.contentVuMeterWide ? 56 : 28)
    readonly property real liveOpacity: playing ? 1 : 0

    VisualizerArtwork { id: artwork }
    WheelVolume { id: wheelVolume }

    Rectangle {
        objectName: "visualizerBlack"
        anchors.fill: parent
        color: "black"
    }

    // The backdrop carries its own veil and vignette; over black the
    // vignette would not show.
    ArtworkPicture {
        objectName: "visualizerBackdrop"
        anchors.fill: parent
        visible: root.showsArtwork
        path: root.showsArtwork ? artwork.path : ""
        revision: artwork.revision
    }

    Item {
        objectName: "framedArtwork"
        anchors.fill: parent
        visible: root.mode === Enums.ContentVisualizerMode.artwork

        KitShadow {
            visible: framed.hasPicture
            x: framed.pictureRect.x
            y: framed.pictureRect.y
            width: framed.pictureRect.width
            height: framed.pictureRect.height
            color: Qt.rgba(0, 0, 0, 0x66 / 255)
            blur: 40
            spread: 8
            offset: Qt.point(0, 0)
            radius: 6
        }
        ArtworkPicture {
            id: framed
            objectName: "framedPicture"
            anchors.fill: parent
            framed: true
            frameFraction: 0.68
            path: parent.visible ? artwork.path : ""
            revision: artwork.revision
        }
        KitIcon {
            objectName: "noArtworkNote"
            anchors.centerIn: parent
            visible: !artwork.hasArtwork
            source: "assets/icons/ui/music_note.svg"
            size: 80
            color: "white"
            opacity: 0.24
        }
    }

    Loader {
        objectName: "analyzerLoader"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: parent.right }
        anchors.rightMargin: root.meterWidth
        active: root.showsAnalyzer
        sourceComponent: SpectrumAnalyzer {
            objectName: "contentAnalyzer"
            color: Kit.alpha(AppState.displayedAccent, 180)
            barCount: 128
            decay: 0.02
            smoothing: 0.55
            dawMode: AppState.contentAnalyzerDaw
            interactive: false
            type: AppState.contentSpectrumType
            opacity: root.liveOpacity
            Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
        }
    }

    Loader {
        objectName: "meterLoader"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: root.meterWidth
        active: root.vuMode !== Enums.ContentVuMeterMode.off
        sourceComponent: StereoMeter {
            objectName: "contentMeter"
            fixedWidth: root.meterWidth
            color: root.vuMode === Enums.ContentVuMeterMode.daw ? Qt.rgba(1, 1, 1, 160 / 255)
                                                                : Kit.alpha(AppState.displayedAccent, 180)
            dawMode: root.vuMode === Enums.ContentVuMeterMode.daw
            opacity: root.liveOpacity
            Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
        }
    }

    // Takes the wheel so that nothing below it acts on the same event; a
    // horizontal scroll changes nothing here.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            wheel.accepted = true
            const v = wheelVolume.next(AudioService.volume, wheel.angleDelta.y)
            if (v !== AudioService.volume)
                AudioService.setVolume(v)
        }
    }
}
