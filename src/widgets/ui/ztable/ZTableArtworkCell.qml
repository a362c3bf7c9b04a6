import QtQuick
import Sonavell

// A row's cover: decoded off the GUI thread at the cell's size, cropped and
// aligned to the top centre. While the same track's artwork revision changes
// the old picture stays until the new one is ready; a delegate reused for
// another track starts empty. Hovering shows a 100-px preview in the overlay.
Item {
    id: cell

    property string trackKey
    property url source
    property Item overlay
    // While the rows scroll under the pointer no preview pops up; a pointer
    // that still rests on the cell afterwards gets it then.
    property bool suppressed: false
    property string _shownKey
    property Item _preview: null
    readonly property int _side: Math.ceil(Math.max(width, height))
    readonly property alias _front: front

    clip: true

    // The delegate went to the pool (reload false) or came back for a row.
    function clear(reload) {
        hidePreview()
        back.source = ""
        front.source = ""
        _shownKey = ""
        if (reload)
            _load()
    }

    function _load() {
        if (source.toString() === "") {
            back.source = ""
            front.source = ""
            _shownKey = ""
            return
        }
        if (trackKey === _shownKey && front.status === Image.Ready && front.source !== source) {
            back.source = source
        } else if (trackKey !== _shownKey || front.source !== source) {
            back.source = ""
            front.source = source
            _shownKey = trackKey
        }
    }

    function showPreview(windowPoint) {
        hidePreview()
        if (!overlay)
            return
        const p = overlay.mapFromItem(null, windowPoint.x, windowPoint.y)
        _preview = previewComponent.createObject(overlay, {x: p.x + 14, y: p.y - 20, source: cell.source})
    }

    function hidePreview() {
        if (_preview) {
            _preview.destroy()
            _preview = null
        }
    }

    // Key and source of a reused delegate change one after the other: the old
    // cover goes at once when the key changes, and the load waits until both
    // have their new values.
    onSourceChanged: Qt.callLater(_load)
    onTrackKeyChanged: {
        if (trackKey !== _shownKey) {
            back.source = ""
            front.source = ""
            _shownKey = ""
        }
        Qt.callLater(_load)
    }
    Component.onDestruction: hidePreview()

    Image {
        id: front
        objectName: "cover"
        anchors.fill: parent
        asynchronous: true
        sourceSize: Qt.size(cell._side, cell._side)
        fillMode: Image.PreserveAspectCrop
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignTop
        visible: status === Image.Ready
    }

    Image {
        id: back
        visible: false
        asynchronous: true
        sourceSize: Qt.size(cell._side, cell._side)
        onStatusChanged: {
            if (status === Image.Ready) {
                front.source = source
                source = ""
            } else if (status === Image.Error) {
                front.source = ""
                source = ""
            }
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.ArrowCursor
    }
    readonly property bool _previewWanted: hover.hovered && !suppressed
    // A delegate reused under the pointer sees its hover before the table's
    // scrolling state reaches it: the preview is decided a moment later.
    on_PreviewWantedChanged: {
        if (_previewWanted)
            Qt.callLater(_showIfWanted)
        else
            hidePreview()
    }
    // The hover state can lag behind rows that moved under a resting pointer
    // (it is brought up to date on a later frame), so a cell that scrolled
    // away may still count as hovered when the scrolling ends: only the cell
    // the pointer is over now gets the preview.
    function _showIfWanted() {
        if (!_previewWanted || _preview)
            return
        const at = hover.point.scenePosition
        if (cell.contains(cell.mapFromItem(null, at.x, at.y)))
            showPreview(at)
    }

    Component {
        id: previewComponent
        Item {
            id: preview
            objectName: "artworkPreview"
            property url source
            width: 100
            height: 100
            z: 1000
            enabled: false

            KitShadow {
                anchors.fill: parent
                z: -1
                color: Qt.rgba(0, 0, 0, 120 / 255)
                blur: 8
            }
            Rectangle {
                anchors.fill: parent
                color: "black"
                border.width: 1
                border.color: Kit.alpha("white", 40)
                clip: true
                Image {
                    anchors.fill: parent
                    anchors.margins: 1
                    asynchronous: true
                    source: preview.source
                    sourceSize: Qt.size(100, 100)
                    fillMode: Image.PreserveAspectCrop
                    horizontalAlignment: Image.AlignHCenter
                    verticalAlignment: Image.AlignTop
                    visible: status === Image.Ready
                }
            }
        }
    }
}
