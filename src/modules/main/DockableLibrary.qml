import QtQuick
import Sonavell

// The library docked under the content area, resized from its top edge.
// The stored height is read once, on creation, and stored once per drag.
Item {
    id: dock

    property real availableHeight: 0
    // Where the one Library instance sits while docked.
    readonly property Item libraryHolder: holder
    signal filesDropped(var paths)

    property real _height: 100
    readonly property real _maxHeight: Math.max(100, availableHeight - 100)
    property bool dragging: false
    property real _startY: 0
    property real _startHeight: 0

    height: Math.min(Math.max(_height, 100), _maxHeight)

    Component.onCompleted: _height = Math.max(100, AppState.libraryDockedHeight)

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: AppTheme.panelBorder
    }

    FileDropZone {
        objectName: "dockedLibraryZone"
        anchors.fill: parent
        label: "ADD TO LIBRARY"
        onFilesDropped: (paths) => dock.filesDropped(paths)

        Item {
            id: holder
            objectName: "dockedLibraryHolder"
            anchors.fill: parent
        }
    }

    MouseArea {
        objectName: "dockEdge"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 8
        hoverEnabled: true
        cursorShape: Qt.SizeVerCursor
        onPressed: (mouse) => {
            dock._startY = mapToGlobal(mouse.x, mouse.y).y
            // From the height shown, so the edge follows the pointer at once
            // even when the stored one lies beyond the limits.
            dock._startHeight = dock.height
            dock._height = dock.height
            dock.dragging = true
        }
        onPositionChanged: (mouse) => {
            if (!dock.dragging)
                return
            const y = mapToGlobal(mouse.x, mouse.y).y
            dock._height = Math.min(Math.max(dock._startHeight + (dock._startY - y), 100), dock._maxHeight)
        }
        onReleased: {
            if (!dock.dragging)
                return
            dock.dragging = false
            AppState.setLibraryDockedHeight(dock._height)
        }
        onCanceled: {
            if (!dock.dragging)
                return
            dock.dragging = false
            AppState.setLibraryDockedHeight(dock._height)
        }
    }
}
