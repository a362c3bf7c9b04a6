import QtQuick
import Sonavell

// The strip above the library table: the playlist-panel toggle, the
// selected section's buttons (clipped when too narrow), the search field
// and the expand/dock button. What the buttons do is the controller's.
Rectangle {
    id: bar
    objectName: "libraryTopBar"

    // ADD STREAM: the add-from-URL dialog belongs to its own screen.
    signal addStreamRequested(color accent, bool toLibrary)

    // Tests hand in their own; the app's follows the app-wide services.
    property var controller: defaultController
    // Whether the table below shows any row: Down moves into the table only
    // then, else the focus would go nowhere and the next keys be lost.
    property bool hasRows: true
    readonly property alias searchInput: search
    readonly property color _accent: AppState.displayedAccent
    readonly property color _rule: Kit.alpha(_accent, 40)

    height: 35
    color: "#FF1B1B1B"

    LibraryTopBarController {
        id: defaultController
    }

    LibrarySearchShortcut {
        onActivated: search.forceFocus()
    }

    Connections {
        target: bar.controller
        function onTextChanged() {
            if (search.text !== bar.controller.text)
                search.text = bar.controller.text
        }
        function onFocusRequested() { search.forceFocus() }
    }

    function press(id) {
        if (id === "addStream")
            addStreamRequested(_accent, true)
        else if (id.startsWith("clear"))
            _confirmClear(id)
        else
            controller.press(id)
    }

    function _confirmClear(id) {
        const c = controller
        return DialogHost.open(clearDialog, { kind: id, accent: _accent }, bar, (confirmed) => {
            if (confirmed === true)
                c.confirmClear(id)
        })
    }

    function _clearSearch() {
        controller.clearSearch()
        search.text = ""
        search.unfocus()
    }

    Component {
        id: clearDialog
        LibraryClearDialog {}
    }

    Rectangle {
        objectName: "bottomRule"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: bar._rule
    }

    ZButton {
        id: panelToggle
        objectName: "panelToggle"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        variant: ButtonVariant.ghost
        svgAsset: AppState.playlistPanelVisible ? "assets/icons/ui/playlist_opened.svg"
                                                : "assets/icons/ui/playlist_closed.svg"
        tooltip: "Toggle playlist panel"
        onTap: AppState.togglePlaylistPanel()
    }

    Rectangle {
        id: leadRule
        x: panelToggle.x + panelToggle.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 14
        color: bar._rule
    }

    Item {
        id: buttonsBox
        objectName: "sectionButtons"
        x: leadRule.x + 1 + 8
        width: Math.max(0, searchBox.x - 8 - x)
        height: parent.height
        clip: true

        Row {
            id: buttonRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Repeater {
                model: bar.controller.buttons
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    readonly property bool rule: modelData.id === "rule"
                    // 8 px between buttons, 4 before ADD TO QUEUE; the rule
                    // has 8 px on each side.
                    readonly property real gap: index === 0 ? 0 : modelData.id === "addToQueue" ? 4 : 8
                    width: gap + (rule ? 1 : sectionButton.width)
                    height: 35
                    Rectangle {
                        visible: slot.rule
                        x: slot.gap
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: 14
                        color: bar._rule
                    }
                    ZButton {
                        id: sectionButton
                        objectName: "sectionButton_" + slot.modelData.id
                        visible: !slot.rule
                        x: slot.gap
                        anchors.verticalCenter: parent.verticalCenter
                        variant: ButtonVariant.compact
                        color: bar._accent
                        label: slot.rule ? "" : slot.modelData.label
                        onTap: bar.press(slot.modelData.id)
                    }
                }
            }
        }
    }

    Item {
        id: searchBox
        objectName: "searchBox"
        x: (clearButton.visible ? clearButton.x - 4 : expandButton.x - 8) - width
        width: 200
        height: parent.height

        ZInput {
            id: search
            objectName: "searchInput"
            // The window's key rule leaves keys to a focused search field.
            property bool searchField: true
            anchors.verticalCenter: parent.verticalCenter
            hint: "SEARCH"
            dense: true
            onChanged: (text) => bar.controller.edit(text)
            onInputFocusedChanged: bar.controller.setFieldFocused(inputFocused)
            Component.onCompleted: text = bar.controller.text
            // The field's own keys; Enter does nothing here.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down) {
                    if (bar.hasRows) {
                        search.unfocus()
                        AppState.focusLibraryList()
                    }
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    bar._clearSearch()
                    event.accepted = true
                }
            }
        }
    }

    ZButton {
        id: clearButton
        objectName: "clearSearchButton"
        visible: AppState.librarySearchQuery !== ""
        x: expandButton.x - 8 - width
        anchors.verticalCenter: parent.verticalCenter
        variant: ButtonVariant.ghost
        svgAsset: "assets/icons/ui/close.svg"
        tooltip: "Clear search"
        onTap: bar._clearSearch()
    }

    ZButton {
        id: expandButton
        objectName: "expandButton"
        x: bar.width - 10 - width
        anchors.verticalCenter: parent.verticalCenter
        variant: ButtonVariant.ghost
        svgAsset: AppState.libraryExpanded ? "assets/icons/ui/collapse_all.svg" : "assets/icons/ui/chevron_line_up.svg"
        tooltip: AppState.libraryExpanded ? "Collapse library" : "Expand library"
        onTap: AppState.toggleLibraryExpanded()
    }
}
