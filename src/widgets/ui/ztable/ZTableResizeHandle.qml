import QtQuick
import Sonavell

// The 10-px grip straddling a column's right edge. Each move adds the
// pointer's movement in scene coordinates (the handle itself moves with the
// edge) to the column's width; the layout is saved when the drag ends.
Item {
    id: handle

    required property int index
    required property real offset
    required property real columnWidth
    property ZTableColumns columns
    property color accent

    readonly property bool _active: area.containsMouse || area.pressed

    x: offset + columnWidth - 5
    width: 10

    Rectangle {
        width: handle._active ? 2 : 1
        height: parent.height
        x: (handle.width - width) / 2
        color: Kit.alpha(handle.accent, handle._active ? 210 : 40)
        Behavior on color { ColorAnimation { duration: 80 } }
        Behavior on width { NumberAnimation { duration: 80 } }
    }

    MouseArea {
        id: area
        objectName: "resizeArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.SplitHCursor
        property real _lastX: 0

        onPressed: mouse => _lastX = mapToItem(null, mouse.x, mouse.y).x
        onPositionChanged: mouse => {
            if (!pressed)
                return
            const x = mapToItem(null, mouse.x, mouse.y).x
            handle.columns.resizeBy(handle.index, x - _lastX)
            _lastX = x
        }
        onReleased: handle.columns.endResize()
        onCanceled: handle.columns.endResize()
    }
}
