import QtQuick
import Sonavell

// A thin seek or volume bar of the mini player: a background line with the
// filled fraction from the left. 8 px thick while hovered or dragged, 3 px
// otherwise. A press applies its point at once; a volume bar applies every
// drag step, a seek bar only the point where the drag ends.
Item {
    id: root

    // The fraction shown while not dragged, 0..1.
    property real value: 0
    property color color: AppState.displayedAccent
    property color trackColor: Kit.alpha(color, 40)
    property bool seekBar: false

    readonly property bool dragging: drag.active
    readonly property bool hovered: hover.hovered
    // The pointer's fraction during a drag.
    property real dragFraction: 0

    // The fraction to set: a volume, or a share of the duration.
    signal applied(real fraction)

    function fractionAt(x) {
        return Math.max(0, Math.min(1, x / Math.max(1, width)))
    }

    implicitHeight: 12

    Rectangle {
        id: line
        objectName: "line"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        height: root.dragging || root.hovered ? 8 : 3
        color: root.trackColor
        Behavior on height {
            enabled: !root.dragging
            NumberAnimation { duration: 120 }
        }

        Rectangle {
            objectName: "fill"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            // Whole device pixels, as the unsmoothed edge is drawn: a tick
            // that moves it by less asks for no frame.
            width: Math.round(parent.width * Math.max(0, Math.min(1, root.dragging ? root.dragFraction : root.value))
                              * Screen.devicePixelRatio) / Screen.devicePixelRatio
            color: root.color
        }
    }

    HoverHandler { id: hover }

    TapHandler {
        onPressedChanged: if (pressed) root.applied(root.fractionAt(point.position.x))
    }

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: {
            if (active) {
                root.dragFraction = root.fractionAt(centroid.position.x)
                if (!root.seekBar)
                    root.applied(root.dragFraction)
            } else if (root.seekBar) {
                root.applied(root.dragFraction)
            }
        }
        onCentroidChanged: {
            if (!active)
                return
            root.dragFraction = root.fractionAt(centroid.position.x)
            if (!root.seekBar)
                root.applied(root.dragFraction)
        }
    }
}
