import QtQuick
import Sonavell

// The queue side bar's panel at the right, resized from its left edge. The
// stored width is read once, on creation, and stored once per drag.
Item {
    id: panel

    property real _width: 280
    property bool dragging: false
    property real _startX: 0
    property real _startWidth: 0

    width: _width

    Component.onCompleted: _width = Math.min(Math.max(AppState.queuePanelWidth, 150), 500)

    FileDropZone {
        objectName: "queuePanelZone"
        anchors.fill: parent
        label: "ADD TO QUEUE"
        acceptsTracks: true
        onFilesDropped: (paths) => DropActions.queueFiles(paths)
        onTracksDropped: (paths) => DropActions.queueTracks(paths)

        Item {
            objectName: "queueSideBarSlot"
            anchors.fill: parent

            SideBarContent {
                id: sideBar
                objectName: "queueSideBar"
                anchors.fill: parent
                anchors.leftMargin: 1
                onAddFromUrlRequested: DialogHost.open(addFromUrlDialog, { toLibrary: false }, sideBar)
            }
            Component {
                id: addFromUrlDialog
                AddFromUrlDialog {}
            }
        }
    }

    Rectangle {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 1
        color: AppTheme.panelBorder
    }

    MouseArea {
        objectName: "queueEdge"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 8
        hoverEnabled: true
        cursorShape: Qt.SizeHorCursor
        onPressed: (mouse) => {
            panel._startX = mapToGlobal(mouse.x, mouse.y).x
            panel._startWidth = panel._width
            panel.dragging = true
        }
        onPositionChanged: (mouse) => {
            if (!panel.dragging)
                return
            const x = mapToGlobal(mouse.x, mouse.y).x
            panel._width = Math.min(Math.max(panel._startWidth + (panel._startX - x), 150), 500)
        }
        onReleased: {
            if (!panel.dragging)
                return
            panel.dragging = false
            AppState.setQueuePanelWidth(panel._width)
        }
        onCanceled: {
            if (!panel.dragging)
                return
            panel.dragging = false
            AppState.setQueuePanelWidth(panel._width)
        }
    }
}
