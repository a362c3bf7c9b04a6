import QtQuick
import Sonavell

// The seek bar of the control row: a thin track that grows while hovered or
// dragged, a sweeping segment while a stream resolves, a flat bar for live
// streams. The fill follows positionMs/durationMs so it moves with every tick.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    readonly property bool videoMode: VideoService.active
    readonly property bool activeMode: videoMode || AudioService.state === Enums.AudioPlayerState.playing
                                      || AudioService.state === Enums.AudioPlayerState.paused
    readonly property bool resolving: !videoMode && AudioService.streamConnecting
    readonly property bool live: !videoMode && AudioService.isLiveStream
    readonly property real margin: 10
    readonly property real usableWidth: Math.max(0, width - 2 * margin)
    // While hidden (the main window's bar behind the mini player or the
    // full-screen video) the bar holds the position it showed: each tick
    // would move a fill no one sees and still ask the window for a frame.
    // Shown again, it takes the current position at once.
    property real positionMs: 0
    Binding on positionMs {
        when: root.visible
        value: root.videoMode ? VideoService.position : AudioService.positionMs
        restoreMode: Binding.RestoreNone
    }
    readonly property real durationMs: videoMode ? VideoService.duration : AudioService.durationMs

    property bool dragging: false
    property bool hovered: false
    property real dragX: 0

    readonly property real fillWidth: dragging ? dragX
        : (activeMode && durationMs > 0 ? Math.min(1, Math.max(0, positionMs / durationMs)) * usableWidth : 0)

    implicitHeight: 20

    // Pointer x to a clamped offset inside the usable width.
    function offsetAt(x) {
        return Math.min(usableWidth, Math.max(0, x - margin))
    }
    // The seek target in whole milliseconds for an offset; none (-1) without
    // a duration or a usable width, since seeking to 0 would restart the track.
    function msAt(offset, duration, usable) {
        const d = Math.floor(duration)
        if (usable <= 0 || d <= 0)
            return -1
        return Math.round(Math.min(usable, Math.max(0, offset)) / usable * d)
    }
    function _seekAt(offset) {
        const ms = msAt(offset, durationMs, usableWidth)
        if (ms < 0)
            return
        if (videoMode)
            VideoService.seek(ms)
        else
            AudioService.seekMs(ms, false)
    }

    // Track, fill and the resolving sweep share the vertical centre.
    Rectangle {
        id: track
        objectName: "track"
        x: root.margin
        width: root.usableWidth
        anchors.verticalCenter: parent.verticalCenter
        height: !root.resolving && !root.live && (root.hovered || root.dragging) ? 20 : 4
        Behavior on height { enabled: !root.dragging; NumberAnimation { duration: 150 } }
        color: Kit.alpha(root.accent, 40)
        clip: true

        Rectangle {
            id: fill
            objectName: "fill"
            visible: !root.resolving && !root.live
            // Whole device pixels, as the unsmoothed edge is drawn: a
            // position tick that moves the edge by less changes nothing on
            // screen and asks for no frame.
            width: Math.round(root.fillWidth * Screen.devicePixelRatio) / Screen.devicePixelRatio
            height: parent.height
            color: root.accent
        }
        Rectangle {
            id: sweep
            objectName: "sweep"
            visible: root.resolving
            width: root.usableWidth * 0.28
            height: parent.height
            color: root.accent
            NumberAnimation on x {
                running: root.resolving
                from: -sweep.width
                to: root.usableWidth
                duration: 1300
                loops: Animation.Infinite
            }
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: !root.resolving && !root.live
        hoverEnabled: true
        preventStealing: true
        property real pressX: 0
        property bool moved: false
        onEntered: root.hovered = true
        onExited: root.hovered = false
        onPressed: (mouse) => {
            pressX = mouse.x
            moved = false
            root._seekAt(root.offsetAt(mouse.x))
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            if (!moved && Math.abs(mouse.x - pressX) < 3)
                return
            moved = true
            root.dragging = true
            root.dragX = root.offsetAt(mouse.x)
        }
        onReleased: {
            if (root.dragging) {
                root._seekAt(root.dragX)
                root.dragging = false
            }
        }
        onCanceled: root.dragging = false
    }
}
