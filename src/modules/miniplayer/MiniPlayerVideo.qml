import QtQuick
import Sonavell

// The 16:9 video window: the picture with its subtitle line, controls over it that appear on
// pointer movement and hide 3 s after the last one (at once on leaving),
// and the resize corner. The local mute is this window's own: it never
// outlives the window, so leaving while muted gives the volume back.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    property bool controlsVisible: false
    property bool localMuted: false
    property real volumeBeforeLocalMute: 1.0
    // How long the controls stay after the last movement; tests shorten it.
    property int hideDelayMs: 3000

    signal restore()

    function showControls() {
        hideTimer.stop()
        controlsVisible = true
        hideTimer.start()
    }
    function hideControls() {
        hideTimer.stop()
        controlsVisible = false
    }
    function toggleMute() {
        if (!localMuted) {
            volumeBeforeLocalMute = VideoService.active ? VideoService.volume : AudioService.volume
            VideoService.setVolume(0)
            localMuted = true
        } else {
            VideoService.setVolume(volumeBeforeLocalMute)
            localMuted = false
        }
    }
    // Gives the volume back before the window goes (restore, close, switch).
    function releaseMute() {
        if (localMuted) {
            localMuted = false
            VideoService.setVolume(volumeBeforeLocalMute)
        }
    }
    Component.onDestruction: releaseMute()

    Timer {
        id: hideTimer
        interval: root.hideDelayMs
        onTriggered: root.controlsVisible = false
    }
    WheelVolume { id: wheelVolume }

    VideoSurface {
        objectName: "videoSurface"
        anchors.fill: parent
        controller: VideoService.output
        // The small window shows no bars: the picture fills it, cropped.
        fillMode: VideoSurface.Cover
    }
    SubtitleOverlay {
        anchors.fill: parent
        sideMargin: 16
        bottomMargin: 24
    }

    // Passive: sees the pointer over the buttons as well.
    HoverHandler {
        objectName: "pointerWatch"
        // Qt repeats the last hover point on later frames; only a real
        // movement counts, or the controls would never hide.
        property point last: Qt.point(-1, -1)
        onHoveredChanged: hovered ? root.showControls() : root.hideControls()
        onPointChanged: {
            if (!hovered || (point.position.x === last.x && point.position.y === last.y))
                return
            last = point.position
            root.showControls()
        }
    }

    MouseArea {
        objectName: "wheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const v = wheelVolume.nextAnyDirection(VideoService.volume, wheel.angleDelta.x, wheel.angleDelta.y)
            if (v !== VideoService.volume)
                VideoService.setVolume(v)
        }
    }

    Item {
        id: overlay
        objectName: "controls"
        anchors.fill: parent
        opacity: root.controlsVisible ? 1 : 0
        // Hidden controls let the pointer through to the picture.
        enabled: root.controlsVisible
        Behavior on opacity { NumberAnimation { duration: 200 } }

        WindowDragArea {
            objectName: "topBar"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 28
            Rectangle {
                width: overlay.width
                height: 28
                color: Qt.rgba(0, 0, 0, 100 / 255)
                KitIcon {
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    source: "assets/icons/glyphs/drag_indicator.svg"
                    size: 14
                    color: Kit.alpha(root.accent, 120)
                }
                Row {
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    HoverIconButton {
                        objectName: "restoreButton"
                        icon: "open_in_full"
                        size: 13
                        color: Kit.alpha(root.accent, 180)
                        hoverColor: "white"
                        onPressed: {
                            root.releaseMute()
                            root.restore()
                        }
                    }
                    HoverIconButton {
                        objectName: "closeButton"
                        icon: "close"
                        size: 13
                        color: Kit.alpha(root.accent, 180)
                        hoverColor: "white"
                        onPressed: {
                            root.releaseMute()
                            WindowChrome.close()
                        }
                    }
                }
            }
        }

        Row {
            anchors.centerIn: parent
            spacing: 12
            HoverIconButton {
                objectName: "previous"
                anchors.verticalCenter: parent.verticalCenter
                icon: "skip_previous"
                size: 36
                color: Kit.alpha(root.accent, 200)
                hoverColor: root.accent
                onPressed: PlaybackController.previous()
            }
            HoverIconButton {
                objectName: "playPause"
                anchors.verticalCenter: parent.verticalCenter
                icon: VideoService.playing ? "pause" : "play_arrow"
                size: 56
                color: Kit.alpha(root.accent, 200)
                hoverColor: root.accent
                onPressed: VideoService.playOrPause()
            }
            HoverIconButton {
                objectName: "next"
                anchors.verticalCenter: parent.verticalCenter
                icon: "skip_next"
                size: 36
                color: Kit.alpha(root.accent, 200)
                hoverColor: root.accent
                onPressed: PlaybackController.next()
            }
        }

        Rectangle {
            objectName: "bottomBar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 28
            color: Qt.rgba(0, 0, 0, 100 / 255)

            Row {
                id: bottomRow
                readonly property real free: width - 20 - muteButton.width - 8
                anchors { fill: parent; leftMargin: 18; rightMargin: 18 }

                MiniThinBar {
                    objectName: "seekBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: bottomRow.free * 4 / 5
                    seekBar: true
                    color: root.accent
                    trackColor: Qt.rgba(1, 1, 1, 60 / 255)
                    value: VideoService.duration >= 1 ? Math.max(0, Math.min(1, VideoService.position / VideoService.duration)) : 0
                    onApplied: (fraction) => VideoService.seek(Math.round(fraction * VideoService.duration))
                }
                Item { width: 20; height: 1 }
                HoverIconButton {
                    id: muteButton
                    objectName: "muteButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: root.localMuted ? "volume_off" : "volume_up"
                    size: 13
                    color: Qt.rgba(1, 1, 1, 160 / 255)
                    hoverColor: "white"
                    onPressed: root.toggleMute()
                }
                Item { width: 8; height: 1 }
                MiniThinBar {
                    objectName: "volumeBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: bottomRow.free / 5
                    color: root.accent
                    trackColor: Qt.rgba(1, 1, 1, 60 / 255)
                    value: Math.max(0, Math.min(1, VideoService.volume))
                    onApplied: (fraction) => VideoService.setVolume(fraction)
                }
            }
        }
    }

    Item {
        objectName: "resizeCorner"
        anchors { right: parent.right; bottom: parent.bottom }
        width: 24
        height: 24
        KitIcon {
            anchors.centerIn: parent
            source: "assets/icons/glyphs/open_in_full.svg"
            size: 10
            color: Qt.rgba(1, 1, 1, 80 / 255)
        }
        HoverHandler { cursorShape: Qt.SizeFDiagCursor }
        DragHandler {
            target: null
            onActiveChanged: if (active) WindowChrome.startResize(WindowChrome.BottomRight)
        }
    }
}
