import QtQuick
import Sonavell

// Moves the window when a press on its content turns into a drag. The
// content keeps the pointer (the handler only watches until the threshold),
// and a double click does nothing here. The move starts on activation, not on
// press, so that the content's own clicks and double clicks still arrive.
Item {
    id: root

    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    // On the parent, not over the content: a press the content accepts still
    // reaches the parents' handlers, while a handler above the content would
    // take the press before the content sees it.
    DragHandler {
        target: null
        onActiveChanged: if (active) WindowChrome.startMove()
    }
}
