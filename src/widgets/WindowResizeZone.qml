import QtQuick
import Sonavell

// A piece of a window edge: takes the press (so nothing below gets it) and
// starts the system resize from its edge once the drag passes the threshold,
// so that a double click on it still arrives.
MouseArea {
    id: zone
    property int edge

    DragHandler {
        target: null
        onActiveChanged: if (active) WindowChrome.startResize(zone.edge)
    }
}
