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

    // The hover as the pointer's position gives it: a press does not make
    // the button hovered, so the look cannot outlast the pointer.
    readonly property bool _hovered: hover.hovered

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

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: root.pressed()
    }
}
