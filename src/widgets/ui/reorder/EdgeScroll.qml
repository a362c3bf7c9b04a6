import QtQuick

// Scrolls a vertical Flickable while a drag holds the pointer near its top or
// bottom edge: the nearer the edge, the faster; at and beyond it at full
// speed. The owner says when a drag is under way (`active`) and where the
// pointer is (`pointerY`, in the Flickable's coordinates).
Item {
    id: scroller

    property Flickable view
    property bool active: false
    property real pointerY: 0
    // The band along each edge that scrolls, and the speed at the very edge
    // in pixels per second.
    property real edge: 40
    property real maxSpeed: 1500

    // Scroll speed (pixels per second, down positive) with the pointer at
    // y in a list `height` high.
    function speedAt(y, height) {
        if (height <= 0)
            return 0
        const band = Math.min(edge, height / 2)
        if (y < band)
            return -maxSpeed * Math.min(1, (band - y) / band)
        if (y > height - band)
            return maxSpeed * Math.min(1, (y - (height - band)) / band)
        return 0
    }

    // Moves the content by dy, kept within the list.
    function scrollBy(dy) {
        if (!view)
            return
        const top = view.originY
        const bottom = top + Math.max(0, view.contentHeight - view.height)
        view.contentY = Math.min(Math.max(view.contentY + dy, top), bottom)
    }

    readonly property real speed: active && view ? speedAt(pointerY, view.height) : 0

    FrameAnimation {
        running: scroller.speed !== 0
        onTriggered: scroller.scrollBy(scroller.speed * frameTime)
    }
}
