import QtQuick
import Sonavell

// An icon button of the audio bar; while busy a spinner half its size that
// cannot be pressed.
Item {
    id: root

    property string icon
    property color color: AppState.displayedAccent
    property real size: 18
    property bool busy: false

    signal tap()

    implicitWidth: size
    implicitHeight: size

    KitSpinner {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: root.busy
        size: root.size / 2
        stroke: 2
        color: root.color
    }

    HoverIconButton {
        objectName: "button"
        anchors.fill: parent
        visible: !root.busy
        icon: root.icon
        size: root.size
        color: Kit.alpha(root.color, 180)
        hoverColor: root.color
        onPressed: root.tap()
    }
}
