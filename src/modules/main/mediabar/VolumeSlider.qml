import QtQuick
import Sonavell

// The volume of the engine in use (video while one is active, else audio;
// both share one setting). A press sets the level at once; a drag moves the
// players with every step and stores the level once, on release.
Item {
    id: root

    readonly property color accent: AppState.displayedAccent
    readonly property bool videoMode: VideoService.active
    property real _dragVolume: 0
    property bool dragging: false
    property bool hovered: false
    readonly property real value: dragging ? _dragVolume : (videoMode ? VideoService.volume : AudioService.volume)

    implicitHeight: 20

    function volumeAt(x) {
        return width > 0 ? Math.min(1, Math.max(0, x / width)) : 0
    }
    function _store(volume) {
        if (videoMode)
            VideoService.setVolume(volume)
        else
            AudioService.setVolume(volume)
    }

    Rectangle {
        id: track
        objectName: "track"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        height: root.hovered || root.dragging ? 20 : 4
        Behavior on height { enabled: !root.dragging; NumberAnimation { duration: 100 } }
        color: Kit.alpha(root.accent, 40)
        Rectangle {
            objectName: "fill"
            width: root.value * parent.width
            height: parent.height
            color: root.accent
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        property real pressX: 0
        onEntered: root.hovered = true
        onExited: root.hovered = false
        onPressed: (mouse) => {
            pressX = mouse.x
            root._store(root.volumeAt(mouse.x))
        }
        onPositionChanged: (mouse) => {
            if (!pressed)
                return
            if (!root.dragging) {
                if (Math.abs(mouse.x - pressX) < 3)
                    return
                // The drag's start only takes the level under the pointer.
                root.dragging = true
                root._dragVolume = root.volumeAt(mouse.x)
                return
            }
            root._dragVolume = root.volumeAt(mouse.x)
            AudioService.previewVolume(root._dragVolume)
        }
        onReleased: {
            if (root.dragging) {
                root._store(root._dragVolume)
                root.dragging = false
            }
        }
        onCanceled: root.dragging = false
    }
}
