import QtQuick
import Sonavell

// The zoomable waveform of the current local file, dragged under a fixed
// playhead. The gestures live in WaveformScrub; this file lays out and
// forwards input. During a tag edit's reload it shows the frozen picture and
// takes no input.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    readonly property bool frozen: AudioService.editReload
    readonly property bool playingOrPaused: AudioService.state === Enums.AudioPlayerState.playing
                                           || AudioService.state === Enums.AudioPlayerState.paused
    readonly property bool currentIsStream: AudioService.currentPath !== ""
                                           && StreamResolverService.isStreamUrl(AudioService.currentPath)
    readonly property bool shown: !VideoService.active && AppState.waveformVisible
                                  && (playingOrPaused || frozen) && (!currentIsStream || frozen)
    readonly property var summary: frozen ? AudioService.frozenWaveform : AudioService.waveform
    readonly property int buckets: summary ? summary.size : 0
    // Read once: the stored height has no change signal.
    property real stripHeight: 200
    property bool resizing: false
    readonly property alias scrub: model

    function clamp(h) {
        return Math.min(200, Math.max(60, h))
    }

    visible: shown
    implicitHeight: shown ? stripHeight : 0
    height: implicitHeight
    clip: true

    Component.onCompleted: stripHeight = clamp(AppState.waveformHeight)

    // Hidden mid-gesture: end it as a still release would.
    onShownChanged: if (!shown) model.finish()

    WaveformScrub {
        id: model
        // Hidden (behind the mini player), the strip holds still.
        Binding on positionMs {
            when: root.visible
            value: root.frozen ? AudioService.frozenPositionMs : AudioService.positionMs
            restoreMode: Binding.RestoreNone
        }
        durationMs: root.frozen ? AudioService.frozenDurationMs : AudioService.durationMs
        paused: AudioService.state === Enums.AudioPlayerState.paused
        generation: AudioService.loadGeneration
        bucketCount: root.buckets
        availableWidth: root.width
    }

    Rectangle {
        anchors.fill: parent
        color: "#111111"
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Kit.alpha(root.accent, 30)
    }

    WaveformPainter {
        id: painter
        objectName: "painter"
        anchors.fill: parent
        visible: root.buckets > 0
        summary: root.summary
        progress: model.progress
        color: root.accent
        pxPerBucket: model.zoomInUse
    }
    Rectangle {
        objectName: "playhead"
        visible: root.buckets > 0
        x: Math.round(parent.width / 2)
        width: 1
        height: parent.height
        color: root.accent
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        anchors.topMargin: 7
        enabled: root.buckets > 0 && !root.frozen
        preventStealing: true
        cursorShape: model.scrubbing ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        property real lastX: 0
        onPressed: (mouse) => {
            lastX = mouse.x
            model.begin()
        }
        onPositionChanged: (mouse) => {
            model.update(mouse.x - lastX)
            lastX = mouse.x
        }
        onReleased: model.end()
        onCanceled: model.cancel()
        // The wheel zooms here and goes no further (the media bar would
        // change the volume).
        onWheel: (wheel) => {
            wheel.accepted = true
            if (!root.frozen)
                model.wheel(wheel.angleDelta.y)
        }
    }

    FrameAnimation {
        running: model.flinging && root.visible
        onTriggered: model.tick(elapsedTime)
    }

    // The resize band along the top edge.
    Rectangle {
        objectName: "resizeBand"
        width: parent.width
        height: 7
        color: root.resizing ? Kit.alpha(root.accent, 40) : "transparent"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SizeVerCursor
            preventStealing: true
            property real lastY: 0
            onPressed: (mouse) => {
                lastY = mapToItem(null, mouse.x, mouse.y).y
                root.resizing = true
            }
            onPositionChanged: (mouse) => {
                if (!root.resizing)
                    return
                const y = mapToItem(null, mouse.x, mouse.y).y
                root.stripHeight = root.clamp(root.stripHeight - (y - lastY))
                lastY = y
            }
            onReleased: {
                root.resizing = false
                AppState.setWaveformHeight(root.stripHeight)
            }
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }
}
