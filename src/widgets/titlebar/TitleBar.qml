import QtQuick

// The title bar strip; the window is moved by dragging it. Its buttons arrive
// with the window chrome.
Item {
    id: bar
    implicitHeight: 30

    DragHandler {
        target: null
        onActiveChanged: if (active) bar.Window.window.startSystemMove()
    }
}
