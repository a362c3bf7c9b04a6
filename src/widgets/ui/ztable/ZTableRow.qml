import QtQuick
import Sonavell

// One 26-px row: the background and rules of its state, the text cells drawn
// by one C++ item over the visible horizontal range, and "#", the heart and
// the artwork as items of their own. Presses, double clicks, secondary clicks
// and drags go to the table, which owns the selection.
Item {
    id: row

    required property int index
    required property string key
    required property string title
    required property bool favorite
    required property url artworkUrl
    required property bool selected
    property var ztable

    readonly property bool current: key !== "" && key === ztable.currentKey
    readonly property bool hovered: mouse.containsMouse
    readonly property color accent: ztable.accent
    readonly property color textColor: current ? accent : (selected || hovered ? "white" : Kit.alpha("white", 180))
    readonly property bool dragged: ztable._dragging && ztable._dragKey === key

    width: ListView.view ? ListView.view.width : 0
    height: ztable.rowHeight
    opacity: dragged ? 0.4 : 1

    function _columnAt(x) {
        const columns = ztable.columns
        let left = 0
        for (let i = 0; columns && i < columns.visibleIds.length; ++i) {
            left += columns.widthAt(i)
            if (x < left)
                return columns.idAt(i)
        }
        return ""
    }

    // A pooled or reused delegate drops its preview and its old cover.
    signal pooled()
    signal reused()
    // A pooled delegate keeps the hover it had; it shows no preview.
    property bool _inPool: false
    ListView.onPooled: {
        _inPool = true
        pooled()
    }
    ListView.onReused: {
        _inPool = false
        reused()
    }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        color: row.current ? Kit.alpha(row.accent, 35)
             : row.selected ? Kit.alpha("white", 28)
             : row.hovered ? Kit.alpha("white", 16)
             : row.index % 2 === 0 ? Kit.alpha(row.accent, 5) : "transparent"
    }

    ZTableRowText {
        id: texts
        objectName: "rowText"
        // Only over the visible part of the columns: less to paint, and a
        // resize in a row wider than the view keeps the texture's size.
        x: Math.max(0, Math.min(visibleLeft, row.width))
        width: Math.max(0, Math.min(visibleLeft + visibleWidth, row.ztable._totalWidth, row.width) - x)
        height: row.height
        rows: row.ztable.rows
        position: row.index
        color: row.textColor
        font.family: AppTheme.baseFont
        font.pixelSize: 12
        visibleLeft: row.ztable._hScroll.contentX
        visibleWidth: row.ztable._hScroll.width
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.OpenHandCursor
        property point pressPoint
        onPressed: event => {
            pressPoint = Qt.point(event.x, event.y)
            if (event.button === Qt.LeftButton && event.buttons === Qt.LeftButton)
                row.ztable._rowPressed(row.key, event.modifiers)
        }
        onPositionChanged: event => {
            if (!(event.buttons & Qt.LeftButton))
                return
            const p = mapToItem(null, event.x, event.y)
            if (row.ztable._dragging)
                row.ztable._moveRowDrag(p)
            else if (Math.abs(event.x - pressPoint.x) + Math.abs(event.y - pressPoint.y) > 6)
                row.ztable._startRowDrag(row.key, row.title, p)
        }
        onReleased: event => {
            if (row.ztable._dragging && event.button === Qt.LeftButton) {
                row.ztable._endRowDrag(true)
                return
            }
            if (event.button === Qt.RightButton)
                row.ztable._rowSecondaryClick(row.key, row.favorite, mapToItem(null, event.x, event.y))
        }
        // A click on the heart flips the mark; its press selected like any.
        onClicked: event => {
            if (event.button === Qt.LeftButton && row._columnAt(event.x) === "favorite")
                row.ztable.toggleFavorite(row.key)
        }
        onCanceled: if (row.ztable._dragging) row.ztable._endRowDrag(false)
        onDoubleClicked: event => {
            if (event.button === Qt.LeftButton)
                row.ztable._rowDoubleClicked(row.key)
        }
    }

    // The cells drawn as items, placed by their columns.
    Repeater {
        model: row.ztable.columns ? row.ztable.columns.ownCells : null
        delegate: Item {
            id: cell
            required property string columnId
            required property real columnWidth
            required property real offset
            x: offset
            width: columnWidth
            height: row.height

            Loader {
                anchors.fill: parent
                sourceComponent: cell.columnId === "#" ? numberCell
                               : cell.columnId === "favorite" ? heartCell : artworkHolder
            }
        }
    }

    Component {
        id: numberCell
        KitText {
            objectName: "numberCell"
            leftPadding: 6
            rightPadding: 6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            clip: true
            font.pixelSize: 12
            color: Kit.alpha(row.accent, 150)
            text: row.ztable.rows ? row.ztable.rows.cellText(row.index, "#") : ""
        }
    }

    Component {
        id: heartCell
        Item {
            objectName: "heartCell"
            KitIcon {
                anchors.centerIn: parent
                source: row.favorite ? "assets/icons/ui/favorite_filled.svg" : "assets/icons/ui/favorite.svg"
                size: 10
                color: row.favorite ? Kit.alpha("#FF4081", 200) : Kit.alpha(row.textColor, 60)
            }
        }
    }

    Component {
        id: artworkHolder
        Item {
            clip: true
            KitIcon {
                anchors.centerIn: parent
                visible: row.artworkUrl.toString() === ""
                source: "assets/icons/ui/music_note.svg"
                size: 10
                color: Kit.alpha(row.accent, 30)
            }
            ZTableArtworkCell {
                id: artworkCell
                objectName: "artworkCell"
                anchors.fill: parent
                visible: row.artworkUrl.toString() !== ""
                trackKey: row.key
                source: row.artworkUrl
                overlay: row.ztable._overlay
                suppressed: row.ztable.scrolling || row._inPool
                Connections {
                    target: row
                    function onPooled() { artworkCell.clear(false) }
                    function onReused() { artworkCell.clear(true) }
                }
            }
        }
    }

    Rectangle {
        visible: row.current
        width: 2
        height: parent.height
        color: row.accent
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Kit.alpha("white", 8)
    }

    Rectangle {
        objectName: "dropLine"
        visible: row.ztable._dropIndex === row.index
        y: row.ztable._dropAbove ? 0 : parent.height - 2
        width: parent.width
        height: 2
        color: row.accent
    }
}
