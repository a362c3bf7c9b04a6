import QtQuick
import Sonavell

// A 6-px scroll bar for one axis of a Flickable: a rounded thumb in the
// accent at alpha 80 on a transparent track. Dragging the thumb moves the
// content; a press beside it pages.
Item {
    id: bar

    property Flickable target
    property bool horizontal: false
    property color accent
    // The thumb or the track is held.
    readonly property bool pressed: area.pressed

    readonly property real _viewSize: horizontal ? target.width : target.height
    readonly property real _contentSize: horizontal ? target.contentWidth : target.contentHeight
    readonly property real _origin: horizontal ? target.originX : target.originY
    readonly property real _offset: (horizontal ? target.contentX : target.contentY) - _origin
    readonly property real _maxScroll: Math.max(0, _contentSize - _viewSize)
    readonly property real _length: horizontal ? width : height
    readonly property real _thumbLength: _contentSize > 0
                                         ? Math.min(_length, Math.max(20, _length * _viewSize / _contentSize)) : _length
    readonly property real _free: _length - _thumbLength
    readonly property real _fraction: _maxScroll > 0 ? Math.min(1, Math.max(0, _offset / _maxScroll)) : 0

    // The content is one pixel wider than the view by design: no bar for it.
    visible: _maxScroll > 1
    implicitWidth: 6
    implicitHeight: 6

    function _scrollTo(fraction) {
        const f = Math.min(1, Math.max(0, fraction))
        if (horizontal)
            target.contentX = _origin + f * _maxScroll
        else
            target.contentY = _origin + f * _maxScroll
    }

    Rectangle {
        id: thumb
        objectName: "thumb"
        radius: 3
        color: Kit.alpha(bar.accent, 80)
        x: bar.horizontal ? bar._fraction * bar._free : 0
        y: bar.horizontal ? 0 : bar._fraction * bar._free
        width: bar.horizontal ? bar._thumbLength : bar.width
        height: bar.horizontal ? bar.height : bar._thumbLength
    }

    MouseArea {
        id: area
        anchors.fill: parent
        preventStealing: true
        property real _grab: -1
        property real _grabFraction: 0

        function _along(mouse) { return bar.horizontal ? mouse.x : mouse.y }

        onPressed: mouse => {
            const p = _along(mouse)
            const start = bar.horizontal ? thumb.x : thumb.y
            if (p >= start && p <= start + bar._thumbLength) {
                _grab = p
                _grabFraction = bar._fraction
            } else {
                _grab = -1
                const page = bar._maxScroll > 0 ? bar._viewSize / bar._maxScroll : 1
                bar._scrollTo(bar._fraction + (p < start ? -page : page))
            }
        }
        onPositionChanged: mouse => {
            if (_grab >= 0 && bar._free > 0)
                bar._scrollTo(_grabFraction + (_along(mouse) - _grab) / bar._free)
        }
        onReleased: _grab = -1
    }
}
