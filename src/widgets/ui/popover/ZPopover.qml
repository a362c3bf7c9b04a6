import QtQuick
import QtQuick.Controls
import Sonavell

// The kit's menu button: a square icon button that opens panels of
// ZPopoverItem rows in the window's overlay. The open layer reads `items`
// through a binding, so an owner that rebuilds its list while the menu is
// open sees the marks of keepOpen rows move at once. Destroying the button
// removes every panel it opened.
Item {
    id: root

    property string iconAsset
    property string tooltip
    property var items: []
    property int alignment: PopoverAlignment.bottomRight
    property color color: "#C5C5C5"
    property int size: 30

    // The hover as the pointer's position gives it: the click that opens
    // the popover does not leave the button hovered once the pointer goes.
    readonly property bool hovered: hover.hovered
    readonly property bool opened: _layer !== null
    // The open layer (tests measure its panels), else null.
    readonly property Item openLayer: _layer
    property Item _layer: null

    readonly property bool _lit: hovered || opened

    width: size
    height: size

    function toggle() { opened ? close() : show() }
    function show() {
        if (_layer || !Overlay.overlay)
            return
        _layer = layerComponent.createObject(Overlay.overlay, { popover: root })
        MenuStack.push(root, root.Window.window)
    }
    function close() {
        if (!_layer)
            return
        MenuStack.remove(root)
        const layer = _layer
        _layer = null
        // Hidden at once: the deferred delete would leave the barrier
        // taking clicks until the event loop runs.
        layer.visible = false
        layer.destroy()
    }

    // Escape: the innermost open submenu closes first, then the popover.
    function closeOnEscape() {
        if (_layer && !_layer.closeInnermostSub())
            close()
    }

    Component.onDestruction: close()

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: Kit.alpha("white", 15)
        visible: root._lit
    }
    KitIcon {
        objectName: "icon"
        anchors.centerIn: parent
        size: 28
        source: root.iconAsset
        color: Kit.alpha(root.color, root._lit ? 255 : 160)
    }
    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.ArrowCursor
        // While open, the layer's barrier lies over the button and takes
        // the closing click; this only opens.
        onClicked: root.toggle()
    }
    ZTooltip { message: root.tooltip }

    Component {
        id: layerComponent
        ZPopoverLayer {}
    }
}
