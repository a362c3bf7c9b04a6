import QtQuick
import QtQuick.Controls
import Sonavell

// The kit's single-line text field. `text` may be set from code without a
// `changed`; `changed` reports the user's edits only, one per edit, and
// `submitted` the text on Enter. The caller drives focus through
// forceFocus()/unfocus() and reads `inputFocused`; Tab and Shift+Tab move
// to the next and previous field. A right click opens the editing entries
// that apply in the kit's pop-up menu.
Item {
    id: root

    property string hint
    property alias text: field.text
    property bool fullWidth: false
    property bool dense: false
    readonly property bool inputFocused: field.activeFocus
    readonly property bool hovered: pointer.containsMouse
    // The field itself, for callers that select or place the cursor.
    property alias field: field

    signal changed(string text)
    signal submitted(string text)

    function forceFocus() { field.forceActiveFocus() }
    function unfocus() { field.focus = false }

    // Tab and Shift+Tab: the next or previous field in the focus chain
    // (the order of the item tree, which is reading order), within the
    // dialog on top when this field is in it, so that the keys never reach
    // the screen behind the barrier. With no other field the focus stays.
    function _moveFocus(forward) {
        const fence = DialogHost.top && _inside(field, DialogHost.top) ? DialogHost.top : null
        let item = field
        // The chain is a ring; a bound keeps a broken one from hanging.
        for (let i = 0; i < 10000; ++i) {
            item = item.nextItemInFocusChain(forward)
            if (!item || item === field)
                return
            if (!fence || _inside(item, fence)) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    function _inside(item, ancestor) {
        for (let p = item; p; p = p.parent)
            if (p === ancestor)
                return true
        return false
    }

    // The entries a right click offers now, in menu order.
    function menuEntries() {
        const out = []
        const selected = field.selectedText.length > 0
        if (selected && !field.readOnly)
            out.push({ value: "cut", label: "Cut", icon: "assets/icons/ui/content_cut.svg" })
        if (selected)
            out.push({ value: "copy", label: "Copy", icon: "assets/icons/ui/content_copy.svg" })
        if (field.canPaste)
            out.push({ value: "paste", label: "Paste", icon: "assets/icons/ui/content_paste.svg" })
        if (field.text.length > 0 && field.selectedText.length < field.text.length)
            out.push({ value: "selectAll", label: "Select All", icon: "assets/icons/ui/select_all.svg" })
        return out
    }
    function _apply(value) {
        if (value === "cut") field.cut()
        else if (value === "copy") field.copy()
        else if (value === "paste") field.paste()
        else if (value === "selectAll") field.selectAll()
    }
    // Opens the menu with its corner at (x, y) in this item; returns it.
    function openMenu(x, y) {
        const entries = menuEntries()
        if (entries.length === 0 || !Overlay.overlay)
            return null
        const menu = menuComponent.createObject(Overlay.overlay, {
            entries: entries, opener: root, point: mapToItem(Overlay.overlay, x, y) })
        menu.chosen.connect(_apply)
        return menu
    }

    readonly property color _base: Kit.alpha(AppState.displayedAccent, 255)
    readonly property real _available: parent ? parent.width : 200

    implicitHeight: dense ? 22 : 28
    height: implicitHeight
    width: fullWidth ? _available : Math.min(200, _available)

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: root._base
        opacity: (root.inputFocused ? 20 : root.hovered ? 15 : 10) / 255
    }
    Rectangle {
        objectName: "border"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Kit.alpha(root._base, root.inputFocused ? 120 : 60)
    }

    TextInput {
        id: field
        objectName: "field"
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        font.family: AppTheme.baseFont
        font.pixelSize: 12
        color: "#E6E6E6"
        selectionColor: Kit.alpha(root._base, 120)
        inputMethodHints: Qt.ImhNoAutoUppercase
        activeFocusOnTab: true
        Keys.onTabPressed: root._moveFocus(true)
        Keys.onBacktabPressed: root._moveFocus(false)
        onTextEdited: root.changed(text)
        onAccepted: root.submitted(text)
        cursorDelegate: Rectangle {
            width: 1
            color: root._base
            visible: field.cursorVisible
        }
    }

    KitText {
        objectName: "hint"
        anchors.fill: field
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: root.hint
        visible: field.text === ""
        font.pixelSize: 12
        color: Kit.alpha(root._base, 200)
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: (mouse) => root.openMenu(mouse.x, mouse.y)
    }

    Component {
        id: menuComponent
        KitMenu {}
    }
}
