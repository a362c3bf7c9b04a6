import QtQuick
import Sonavell

// A piece of a window edge: takes the press and the hover (so nothing below
// gets them) and starts the system resize from its edge once the drag passes
// the threshold, so that a double click on it still arrives.
MouseArea {
    id: zone
    property int edge
    // Over an edge the pointer belongs to the edge: a control beneath it
    // (the title bar's buttons under the top band) does not light up there.
    hoverEnabled: true

    DragHandler {
        target: null
        onActiveChanged: if (active) WindowChrome.startResize(zone.edge)
    }
}
