import QtQuick
import Sonavell

// A bare icon button: no highlight, no insets, no minimum size, never takes
// focus. The icon turns hoverColor (alpha 200) under the pointer. `icon`
// names a symbol under assets/icons/glyphs/.
Item {
    id: root

    property string icon
    property real size: 18
    property color color: "#C5C5C5"
    property color hoverColor: "#FFFFFF"

    signal pressed()

    readonly property bool _hovered: area.containsMouse

    implicitWidth: size
    implicitHeight: size
    activeFocusOnTab: false

    KitIcon {
        objectName: "icon"
        anchors.centerIn: parent
        source: root.icon !== "" ? "assets/icons/glyphs/" + root.icon + ".svg" : ""
        size: root.size
        color: root._hovered ? Kit.alpha(root.hoverColor, 200) : root.color
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.pressed()
    }
}
