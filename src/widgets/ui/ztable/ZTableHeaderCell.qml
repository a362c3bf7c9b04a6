import QtQuick
import Sonavell

// One header cell: the title area sorts on a click and is the drag source of
// column reordering; the whole cell is a drop target for other headers.
Item {
    id: cell

    required property int index
    required property string columnId
    required property string title
    required property real columnWidth
    property var ztable

    readonly property color accent: ztable.accent
    readonly property bool _isSortColumn: ztable.rows !== null && ztable.rows.sortColumn === columnId
    readonly property bool _showArrow: _isSortColumn && columnWidth >= 32
    readonly property bool _dropTarget: ztable._dragOverCol === index
    readonly property bool _dragged: ztable._draggingCol === index

    width: columnWidth
    height: parent ? parent.height : 31
    opacity: _dragged ? 0.3 : 1

    Rectangle {
        anchors.fill: parent
        color: cell._dropTarget ? Kit.alpha(cell.accent, 35)
                                : cell._dragged ? Kit.alpha(cell.accent, 12) : Kit.alpha(cell.accent, 0)
        Behavior on color { ColorAnimation { duration: 80 } }
    }

    Rectangle {
        width: 1
        height: parent.height
        color: Kit.alpha(cell.accent, 180)
        visible: cell._dropTarget
    }

    KitText {
        id: label
        objectName: "headerTitle"
        x: 10
        width: Math.max(0, titleArea.width - 10 - (cell._showArrow ? arrow.width + 4 + 2 : 0))
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: cell.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 10
        font.weight: Font.Bold
        color: cell._isSortColumn ? cell.accent : Kit.alpha(cell.accent, 200)
    }

    KitText {
        id: arrow
        objectName: "sortArrow"
        visible: cell._showArrow
        x: titleArea.width - 4 - width
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: ztable.rows && ztable.rows.sortDescending ? "\u25BC" : "\u25B2"
        font.pixelSize: 9
        color: cell.accent
    }

    MouseArea {
        id: titleArea
        objectName: "titleArea"
        width: Math.max(0, cell.width - 10)
        height: parent.height
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        drag.target: ztable._chip
        drag.threshold: 4
        property bool _moved: false

        onPressed: mouse => {
            _moved = false
            ztable._prepareChip(cell, mouse.x, mouse.y)
        }
        onClicked: {
            if (!_moved)
                ztable._onSort(cell.columnId)
        }
        onReleased: {
            if (drag.active)
                ztable._chip.Drag.drop()
        }
        onCanceled: ztable._endColumnDrag()
        drag.onActiveChanged: {
            if (drag.active) {
                _moved = true
                ztable._beginColumnDrag(cell.index)
            } else {
                ztable._endColumnDrag()
            }
        }
    }

    DropArea {
        anchors.fill: parent
        keys: [ztable._columnDragKey]
        onEntered: drag => {
            if (drag.source.fromIndex === cell.index) {
                drag.accepted = false
                return
            }
            ztable._dragOverCol = cell.index
        }
        onExited: {
            if (ztable._dragOverCol === cell.index)
                ztable._dragOverCol = -1
        }
        onDropped: drop => {
            const from = drop.source.fromIndex
            drop.accept()
            ztable._reorderCol(from, cell.index)
        }
    }
}
