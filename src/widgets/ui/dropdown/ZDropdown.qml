import QtQuick
import QtQuick.Controls
import Sonavell

// The kit's drop-down: a trigger showing the selected item's label and a
// menu built on open in the window's overlay. It holds no selection: a
// choice is reported through `changed` and the caller passes the new
// `value` back. Never takes keyboard focus.
//
// items: [{ value, label, enabled }]; the trigger shows the first item whose
// value equals `value` (strictly: 1 is not "1"), else `placeholder`.
Item {
    id: root

    property var items: []
    property string placeholder
    property var value
    property color color: AppState.displayedAccent

    signal changed(var value)

    readonly property bool hovered: pointer.containsMouse
    readonly property bool opened: _menu !== null
    readonly property string shownLabel: {
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === value)
                return items[i].label
        return placeholder
    }
    // The open menu (tests and callers that measure it), else null.
    readonly property Item menu: _menu

    property Item _menu: null
    readonly property color _base: Kit.alpha(color, 255)

    implicitWidth: 120
    implicitHeight: Math.ceil(label.implicitHeight) + 8
    activeFocusOnTab: false

    function open() {
        if (_menu || !Overlay.overlay)
            return
        _menu = menuComponent.createObject(Overlay.overlay, { trigger: root })
        MenuStack.push(root, root.Window.window)
    }
    function closeOnEscape() { close() }
    function close() {
        MenuStack.remove(root)
        // Hidden at once: a deferred delete would leave its barrier taking
        // clicks until the event loop runs.
        if (_menu) {
            _menu.visible = false
            _menu.destroy()
        }
        _menu = null
    }
    function _choose(value) {
        close()
        changed(value)
    }

    Component.onDestruction: close()
    onVisibleChanged: if (!visible) close()

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: Kit.alpha(root._base, root.hovered ? 20 : 10)
        border.width: 1
        border.color: Kit.alpha(root._base, 60)
    }
    KitText {
        id: label
        objectName: "label"
        x: 10
        width: chevron.x - 4 - x
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        text: root.shownLabel
        font.pixelSize: 12
        font.weight: Font.Bold
        color: Kit.alpha(root._base, root.hovered ? 255 : 220)
    }
    KitIcon {
        id: chevron
        objectName: "chevron"
        x: root.width - 10 - size
        anchors.verticalCenter: parent.verticalCenter
        size: 12
        source: "assets/icons/ui/chevron_down.svg"
        color: Kit.alpha(root._base, root.hovered ? 255 : 220)
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        // The open menu's barrier lies over the trigger and takes the
        // closing click, so this only ever opens.
        onClicked: root.open()
    }

    Component {
        id: menuComponent
        ZDropdownMenu {}
    }
}
