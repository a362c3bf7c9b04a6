import QtQuick
import Sonavell

// The 64-px audio bar: drag column with close, artwork, meter, titles (or
// the stopped badge), transport row over its seek bar, resize grip.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    readonly property bool stopped: AudioService.state === Enums.AudioPlayerState.stopped
    readonly property bool playing: AudioService.state === Enums.AudioPlayerState.playing
    // The transport row's laid-out width; the seek bar waits for it.
    property real measuredControlsWidth: 0

    signal restore()

    implicitHeight: 64

    NowPlaying { id: now }
    WheelVolume { id: wheelVolume }

    function applyVolume(v) {
        if (VideoService.active)
            VideoService.setVolume(v)
        else
            AudioService.setVolume(v)
    }

    MouseArea {
        objectName: "wheelArea"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const v = wheelVolume.nextAnyDirection(AudioService.volume, wheel.angleDelta.x, wheel.angleDelta.y)
            if (v !== AudioService.volume)
                AudioService.setVolume(v)
        }
    }

    Row {
        anchors.fill: parent

        WindowDragArea {
            objectName: "dragColumn"
            width: 16
            height: parent.height
            Column {
                width: 16
                spacing: 2
                HoverIconButton {
                    objectName: "closeButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "close"
                    size: 10
                    color: Kit.alpha(root.accent, 100)
                    hoverColor: root.accent
                    onPressed: WindowChrome.close()
                }
                KitIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "assets/icons/glyphs/drag_indicator.svg"
                    size: 11
                    color: Kit.alpha(root.accent, 200)
                }
            }
        }

        ArtworkBox {
            objectName: "artwork"
            anchors.verticalCenter: parent.verticalCenter
            size: 46
            color: root.accent
            artwork: root.stopped ? "" : now.artworkUrl
        }

        Item { width: 6; height: 1 }
        Item {
            width: 12
            height: 46
            anchors.verticalCenter: parent.verticalCenter
            StereoMeter {
                fixedWidth: 12
                color: root.accent
            }
        }
        Item { width: 8; height: 1 }

        Item {
            id: texts
            objectName: "texts"
            width: Math.max(0, root.width - 16 - 46 - 6 - 12 - 8 - 6 - controls.width - 4 - 6)
            height: parent.height

            MiniStoppedBadge {
                objectName: "stoppedBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.stopped
                accent: root.accent
            }
            Column {
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                visible: !root.stopped
                spacing: 2
                ZTickerText {
                    objectName: "title"
                    width: parent.width
                    text: now.title
                    color: root.accent
                    font: Qt.font({ family: AppTheme.baseFont, pixelSize: 11, weight: Font.DemiBold })
                }
                ZTickerText {
                    objectName: "artist"
                    width: parent.width
                    visible: text !== ""
                    text: now.artist
                    color: Kit.alpha(root.accent, 140)
                    font: Qt.font({ family: AppTheme.baseFont, pixelSize: 10 })
                }
            }
        }

        Item { width: 6; height: 1 }

        Column {
            id: controls
            anchors.verticalCenter: parent.verticalCenter

            Row {
                id: transport
                objectName: "transport"
                spacing: 0
                onWidthChanged: Qt.callLater(root.measureControls)
                Component.onCompleted: Qt.callLater(root.measureControls)

                MiniPlayerButton {
                    objectName: "previous"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "skip_previous"
                    size: 18
                    color: root.accent
                    onTap: PlaybackController.previous()
                }
                MiniPlayerButton {
                    objectName: "playPause"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: root.playing ? "pause" : "play_arrow"
                    size: 22
                    color: root.accent
                    busy: AudioService.isTransportBuffering
                    onTap: AudioService.playOrPause()
                }
                MiniPlayerButton {
                    objectName: "next"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "skip_next"
                    size: 18
                    color: root.accent
                    onTap: PlaybackController.next()
                }
                MiniThinBar {
                    objectName: "volumeBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 56
                    height: 12
                    color: root.accent
                    value: VideoService.active ? VideoService.volume : AudioService.volume
                    onApplied: (fraction) => root.applyVolume(fraction)
                }
                Item { width: 4; height: 1 }
                HoverIconButton {
                    objectName: "restoreButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "open_in_full"
                    size: 13
                    color: Kit.alpha(root.accent, 160)
                    hoverColor: root.accent
                    onPressed: root.restore()
                }
            }

            Loader {
                objectName: "seekBarLoader"
                active: root.measuredControlsWidth > 0
                sourceComponent: Item {
                    width: root.measuredControlsWidth
                    height: 12
                    MiniThinBar {
                        objectName: "seekBar"
                        anchors { fill: parent; leftMargin: 4; rightMargin: 4 }
                        seekBar: true
                        color: root.accent
                        value: AudioService.durationMs > 0 && (root.playing || AudioService.state === Enums.AudioPlayerState.paused)
                               ? Math.max(0, Math.min(1, AudioService.positionMs / AudioService.durationMs)) : 0
                        onApplied: (fraction) => AudioService.seekMs(Math.round(fraction * AudioService.durationMs))
                    }
                }
            }
        }

        Item { width: 4; height: 1 }

        Rectangle {
            objectName: "resizeGrip"
            width: 6
            height: parent.height
            color: Kit.alpha(root.accent, 30)
            HoverHandler { cursorShape: Qt.SizeHorCursor }
            DragHandler {
                target: null
                onActiveChanged: if (active) WindowChrome.startResize(WindowChrome.Right)
            }
        }
    }

    function measureControls() {
        if (Math.abs(transport.width - root.measuredControlsWidth) > 0.5)
            root.measuredControlsWidth = transport.width
    }
}
