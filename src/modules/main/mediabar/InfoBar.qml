import QtQuick
import Sonavell

// What is playing: artwork, badge, title, artist and album, then the
// analyzer, the stereo scope and the stereo meter. Its top edge drags to
// resize it; the height is stored once, when the drag ends.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    readonly property bool playing: AudioService.state === Enums.AudioPlayerState.playing
    // Read once: the stored value has no change signal and the bar keeps its
    // own height from then on.
    property real barHeight: 72
    property bool resizing: false
    property bool hoverTopEdge: false
    property real _dragStartY: 0
    property real _dragStartHeight: 0

    readonly property alias nowPlaying: now

    function clamp(h) {
        return Math.min(130, Math.max(72, h))
    }
    // The height a resize drag gives for a pointer at y (scene units), taller
    // when the pointer moves up.
    function heightFor(startHeight, startY, y) {
        return clamp(startHeight + (startY - y))
    }

    Component.onCompleted: barHeight = clamp(AppState.infoBarHeight)

    visible: now.shown
    implicitHeight: visible ? barHeight : 0
    height: implicitHeight
    clip: true

    NowPlaying { id: now }

    // No background of its own: the panel colour is the window's clear
    // colour (or the full-screen controls' backing), and a full-width
    // rectangle of it would cost the rasterizer a pass every frame.
    Rectangle {
        width: parent.width
        height: 1
        color: Kit.alpha(root.accent, 30)
    }

    Row {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        readonly property real shared: Math.max(0, width - scopeBox.width - meterBox.width - 3 * spacing)

        Row {
            id: info
            objectName: "info"
            width: content.shared * 4 / 9
            height: parent.height
            spacing: 10

            ArtworkBox {
                id: artwork
                objectName: "artwork"
                anchors.verticalCenter: parent.verticalCenter
                size: 62
                color: root.accent
                artwork: now.artworkUrl
                MouseArea {
                    anchors.fill: parent
                    enabled: now.artworkUrl !== ""
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: DialogHost.open(preview, { artwork: now.artworkUrl }, root)
                }
                Loader {
                    anchors.fill: parent
                    active: now.artworkUrl !== ""
                    sourceComponent: ZTooltip { message: "Click to enlarge" }
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, info.width - artwork.width - info.spacing)
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    FormatTag {
                        id: badge
                        objectName: "badge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: now.badge !== ""
                        text: now.badge
                        color: root.accent
                    }
                    ZTickerText {
                        objectName: "title"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - (badge.visible ? badge.width + parent.spacing : 0)
                        text: now.title
                        color: root.accent
                        font: Qt.font({ family: AppTheme.baseFont, pixelSize: 12, weight: Font.DemiBold })
                    }
                }
                ZTickerText {
                    objectName: "artist"
                    width: parent.width
                    visible: now.artist !== ""
                    text: now.artist
                    color: Kit.alpha(root.accent, 180)
                    font: Qt.font({ family: AppTheme.baseFont, pixelSize: 11 })
                }
                ZTickerText {
                    objectName: "album"
                    width: parent.width
                    visible: now.album !== ""
                    text: now.album
                    color: Kit.alpha(root.accent, 120)
                    font: Qt.font({ family: AppTheme.baseFont, pixelSize: 10 })
                }
            }
        }

        Item {
            width: content.shared * 5 / 9
            height: parent.height
            SpectrumAnalyzer {
                id: analyzer
                objectName: "analyzer"
                anchors.fill: parent
                visible: !now.stopped
                opacity: root.playing ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
                color: Kit.alpha(root.accent, 180)
                barCount: 128
                decay: 0.02
                smoothing: 0
                dawMode: false
                interactive: true
                property bool _loaded: false
                // The stored kind has no change signal: read it once, then
                // the analyzer owns it and every click is stored.
                Component.onCompleted: {
                    type = AppState.spectrumType
                    _loaded = true
                }
                onTypeChanged: if (_loaded) AppState.setSpectrumType(type)
            }
        }
        Item {
            id: scopeBox
            width: now.stopped ? 0 : scope.width
            height: parent.height
            StereoScope { id: scope; visible: !now.stopped; color: root.accent }
        }
        Item {
            id: meterBox
            width: now.stopped ? 0 : meter.width
            height: parent.height
            StereoMeter { id: meter; visible: !now.stopped; color: root.accent }
        }
    }

    // The resize band along the top edge.
    MouseArea {
        id: edge
        objectName: "resizeEdge"
        width: parent.width
        height: 8
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        onContainsMouseChanged: root.hoverTopEdge = containsMouse
        onPressed: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            root._dragStartY = p.y
            root._dragStartHeight = root.barHeight
            root.resizing = true
        }
        onPositionChanged: (mouse) => {
            if (!root.resizing)
                return
            const p = mapToItem(null, mouse.x, mouse.y)
            root.barHeight = root.heightFor(root._dragStartHeight, root._dragStartY, p.y)
        }
        onReleased: {
            if (!root.resizing)
                return
            root.resizing = false
            AppState.setInfoBarHeight(root.barHeight)
        }
        onCanceled: {
            if (root.resizing) {
                root.resizing = false
                AppState.setInfoBarHeight(root.barHeight)
            }
        }
    }

    Component { id: preview; ArtworkPreview {} }
}
