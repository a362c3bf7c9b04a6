import QtQuick
import Sonavell

// A reorder drag in a list whose rows stand `rowHeight` apart in a vertical
// Flickable. Laid over the list, it scrolls the list while the pointer is
// near its top or bottom edge (the nearer, the faster; beyond the edge at
// full speed), takes the wheel while the drag lasts, and says where the row
// would land and how far each other row moves aside to open that place. The
// row lands by the drop gap nearest the pointer, or, with `followsRow`, where
// the dragged row's middle has moved to. The list's own press area drives it
// with begin(), move(), finish() and cancel(); every y is in the list's (the
// Flickable's) coordinates.
Item {
    id: drag

    property Flickable view
    property real rowHeight: 21
    property int count: 0
    // Content y of the first row, from the top of the content.
    property real firstRowY: 0
    // The band along each edge that scrolls, and the speed at the very edge
    // in pixels per second.
    property real edge: 40
    property real maxSpeed: 1500

    property bool followsRow: false

    // The dragged row's index while a drag runs, else -1.
    property int from: -1
    property real pointerY: 0
    readonly property bool active: from >= 0
    // Content y of the pointer, from the top of the content, now and when
    // the drag began.
    readonly property real _contentPointer: view ? pointerY + view.contentY - view.originY : 0
    property real _startPointer: 0
    // The gap between rows the pointer is nearest to, 0..count.
    readonly property int gap: Math.min(Math.max(Math.round((_contentPointer - firstRowY) / rowHeight), 0), count)
    // The index the dragged row takes when dropped now.
    readonly property int target: !active ? -1
        : followsRow ? Math.min(Math.max(from + Math.round((_contentPointer - _startPointer) / rowHeight), 0), count - 1)
        : gap > from ? gap - 1 : gap
    // Where the landing place stands, in the list's coordinates.
    readonly property real slotY: view ? firstRowY + target * rowHeight - (view.contentY - view.originY) : 0

    // A press near an edge scrolls nothing until the pointer moves.
    property bool _moved: false
    property real _pressY: 0

    function begin(index, y) {
        pointerY = y
        _pressY = y
        _moved = false
        _startPointer = _contentPointer
        from = index
    }
    function move(y) {
        pointerY = y
        if (Math.abs(y - _pressY) > 3)
            _moved = true
    }
    // Ends the drag; the index the row takes, or -1 when none ran.
    function finish() {
        const landed = target
        from = -1
        return landed
    }
    function cancel() { from = -1 }

    // How far row `index` stands from its own place while the drag runs.
    function shift(index) {
        if (!active || index === from)
            return 0
        if (from < target && index > from && index <= target)
            return -rowHeight
        if (target < from && index >= target && index < from)
            return rowHeight
        return 0
    }

    // Scroll speed (pixels per second, down positive) with the pointer at
    // y in a list `height` high.
    function speedAt(y, height) { return edgeScroll.speedAt(y, height) }

    EdgeScroll {
        id: edgeScroll
        view: drag.view
        active: drag.active && drag._moved
        pointerY: drag.pointerY
        edge: drag.edge
        maxSpeed: drag.maxSpeed
    }

    WheelHandler {
        enabled: drag.active
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 3 * drag.rowHeight
            edgeScroll.scrollBy(-dy)
        }
    }
}
