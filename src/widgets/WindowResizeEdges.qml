import QtQuick
import Sonavell

// The main window's left, right and bottom edges and its bottom corners,
// 8 px wide, over everything along the border: the frameless window has
// none of its own. The top edge and corners are the title bar's band. None
// of them while the window is maximised, in video full screen or in the mini
// player, which has its own grip.
Item {
    id: edges

    readonly property int thickness: 8
    readonly property bool active: !WindowChrome.maximized && !AppState.videoFullscreen && !AppState.miniPlayer

    visible: active

    WindowResizeZone {
        objectName: "leftEdge"
        y: edges.thickness
        width: edges.thickness
        height: parent.height - 2 * edges.thickness
        edge: WindowChrome.Left
        cursorShape: Qt.SizeHorCursor
    }
    WindowResizeZone {
        objectName: "rightEdge"
        x: parent.width - edges.thickness
        y: edges.thickness
        width: edges.thickness
        height: parent.height - 2 * edges.thickness
        edge: WindowChrome.Right
        cursorShape: Qt.SizeHorCursor
    }
    WindowResizeZone {
        objectName: "bottomEdge"
        x: edges.thickness
        y: parent.height - edges.thickness
        width: parent.width - 2 * edges.thickness
        height: edges.thickness
        edge: WindowChrome.Bottom
        cursorShape: Qt.SizeVerCursor
    }
    WindowResizeZone {
        objectName: "bottomLeftCorner"
        y: parent.height - edges.thickness
        width: edges.thickness
        height: edges.thickness
        edge: WindowChrome.BottomLeft
        cursorShape: Qt.SizeBDiagCursor
    }
    WindowResizeZone {
        objectName: "bottomRightCorner"
        x: parent.width - edges.thickness
        y: parent.height - edges.thickness
        width: edges.thickness
        height: edges.thickness
        edge: WindowChrome.BottomRight
        cursorShape: Qt.SizeFDiagCursor
    }
}
