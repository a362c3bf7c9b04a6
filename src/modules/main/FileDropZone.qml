import QtQuick
import Sonavell

// A drop target for files from the desktop and, when acceptsTracks, for
// tracks dragged inside the window. Files come by two routes that end in
// the same signal: the DropArea here (drags the window's toolkit delivers)
// and the marker, which the shell hit-tests for the file channel's drops.
// Each drop arrives by one of them only, so it is handled once.
Item {
    id: zone

    property string label
    property bool acceptsTracks: false
    default property alias content: holder.data

    signal filesDropped(var paths)
    signal tracksDropped(var paths)

    // The drag key of track-path payloads: the dragged item carries the
    // paths in its `payload` property, as the track table's drag chip does.
    readonly property string trackDragKey: "application/x-sonavell-track-paths"

    property bool _desktopDrag: false
    property bool _trackDrag: false
    readonly property bool showingOverlay: _desktopDrag || _trackDrag

    Item {
        id: holder
        anchors.fill: parent
    }

    // Over the whole zone, child and overlay included, for the shell's hit
    // test; it draws nothing and takes no pointer events.
    FileDropZoneMarker {
        id: marker
        objectName: "dropZoneMarker"
        anchors.fill: parent
        onFilesDropped: (paths) => zone.filesDropped(paths)
    }

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: zone.acceptsTracks ? ["text/uri-list", zone.trackDragKey] : ["text/uri-list"]

        onEntered: (drag) => {
            // Files under a card, a dialog or an overlay are not ours: the
            // window's own drop area takes them, as the file channel's would.
            if (drag.hasUrls && !marker.takesDropAt(Qt.point(drag.x, drag.y))) {
                drag.accepted = false
                return
            }
            if (drag.hasUrls) {
                zone._desktopDrag = true
            } else if (zone.acceptsTracks) {
                zone._trackDrag = true
                drag.accept()
            }
        }
        onExited: {
            zone._desktopDrag = false
            zone._trackDrag = false
        }
        onDropped: (drop) => {
            zone._desktopDrag = false
            zone._trackDrag = false
            if (drop.hasUrls) {
                const paths = DropActions.localPaths(drop.urls)
                if (paths.length > 0)
                    zone.filesDropped(paths)
                drop.accept(Qt.CopyAction)
                return
            }
            if (!zone.acceptsTracks)
                return
            const tracks = drop.source && drop.source.payload !== undefined ? drop.source.payload : []
            if (tracks.length > 0)
                zone.tracksDropped(tracks)
            drop.accept()
        }
    }

    // Lets the pointer through: it only shows where the drop will go.
    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: zone.showingOverlay
        color: Qt.rgba(0, 0, 0, 0.55)

        Text {
            anchors.centerIn: parent
            text: zone.label
            textFormat: Text.PlainText
            color: Kit.alpha(AppState.displayedAccent, 179)
            font.family: AppTheme.baseFont
            font.pixelSize: 14
            font.letterSpacing: 1.5
        }
    }
}
