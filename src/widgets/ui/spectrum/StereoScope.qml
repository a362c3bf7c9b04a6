import QtQuick
import Sonavell

// The goniometer: a square as wide as its parent is tall, with the grid's
// "L" and "R" beside the upper ends of the diagonals.
StereoScopeItem {
    id: root

    readonly property real _plotHeight: Math.max(height - 14, 0)
    readonly property real _radius: Math.min(width, _plotHeight) / 2 * 0.96
    readonly property real _d: 0.70710678 * _radius
    readonly property real _cx: width / 2
    readonly property real _cy: _plotHeight / 2

    width: parent ? parent.height : 0
    height: parent ? parent.height : 0

    KitText {
        x: root._cx - root._d - 9
        y: root._cy - root._d - 9
        text: "L"
        font.pixelSize: 8
        font.weight: Font.Medium
        color: Kit.alpha(root.color, Math.round(root.color.a * 255 * 0.35))
    }
    KitText {
        x: root._cx + root._d + 3
        y: root._cy - root._d - 9
        text: "R"
        font.pixelSize: 8
        font.weight: Font.Medium
        color: Kit.alpha(root.color, Math.round(root.color.a * 255 * 0.35))
    }
}
