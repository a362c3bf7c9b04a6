import QtQuick
import Sonavell

// The bottom of the main window: waveform strip, info bar and control row,
// each taking no space when it has nothing to show. The wheel anywhere on
// it (but over the strip, which zooms) steps the shared volume.
Item {
    id: root

    implicitHeight: column.implicitHeight
    height: implicitHeight

    WheelVolume { id: wheelVolume }

    MouseArea {
        objectName: "wheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => root.stepVolume(wheel.angleDelta.y)
    }

    // One wheel event: the video's volume while a video is active, else the
    // engine's (one shared setting).
    function stepVolume(angleDeltaY) {
        if (VideoService.active) {
            const v = wheelVolume.next(VideoService.volume, angleDeltaY)
            if (v !== VideoService.volume)
                VideoService.setVolume(v)
        } else {
            const v = wheelVolume.next(AudioService.volume, angleDeltaY)
            if (v !== AudioService.volume)
                AudioService.setVolume(v)
        }
    }

    Column {
        id: column
        width: parent.width
        WaveformStrip { objectName: "waveformStrip"; width: column.width }
        InfoBar { objectName: "infoBar"; width: column.width }
        ControlBar { objectName: "controlBar"; width: column.width; height: implicitHeight }
    }
}
