import QtQuick
import QtQuick.Controls
import Sonavell

// The queue side bar: header, search row, the queue's rows and the footer.
// Its only own state is the selection (by path, so it survives reordering
// and filtering) and the scroll and focus of its pieces.
Rectangle {
    id: bar

    property string selectedPath: ""
    // The path being played; tests may give their own.
    property string currentPath: PlaybackController.currentPath
    readonly property color accent: AppState.displayedAccent
    readonly property alias model: queueModel
    readonly property alias list: list
    readonly property alias searchInput: searchInput
    // The row being dragged to a new place, "" while none.
    property string _dragPath: ""

    // The footer's add-link button; the panel around it opens the dialog.
    signal addFromUrlRequested()

    // The panel colour is the window's clear colour: painting it again
    // would cost the rasterizer a pass over the panel every frame.
    color: "transparent"

    QueueModel {
        id: queueModel
        query: AppState.queueSearchQuery
        currentPath: bar.currentPath
    }
    QueueActions { id: actions }

    function clearSearch() {
        if (AppState.queueSearchQuery === "")
            return
        searchInput.text = ""
        AppState.setQueueSearchQuery("")
    }
    function select(path) { selectedPath = path }
    function playPath(path) { actions.play(path) }

    // Brings row to 30 % down the viewport (duration 0: at once).
    function scrollToRow(row, duration) {
        if (row < 0 || !list.visible)
            return
        const max = Math.max(0, list.contentHeight - list.height)
        const target = Math.min(Math.max(row * 21 - list.height * 0.3, 0), max) + list.originY
        scroller.stop()
        if (duration <= 0) {
            list.contentY = target
            return
        }
        scroller.to = target
        scroller.duration = duration
        scroller.start()
    }
    function _scrollSelectedLater() {
        Qt.callLater(() => {
            const row = queueModel.rowOf(bar.selectedPath)
            // Only a built row is scrolled to.
            if (row >= 0 && list.itemAtIndex(row))
                bar.scrollToRow(row, 150)
        })
    }

    // Keys of the list; true when handled.
    function listKey(key) {
        if (bar.selectedPath === "")
            return false
        const count = queueModel.count
        const row = queueModel.rowOf(bar.selectedPath)
        switch (key) {
        case Qt.Key_Down:
            if (count === 0)
                return false
            bar.selectedPath = queueModel.pathAt(row < 0 ? 0 : Math.min(row + 1, count - 1))
            _scrollSelectedLater()
            return true
        case Qt.Key_Up:
            if (count === 0)
                return false
            if (row <= 0) {
                bar.selectedPath = ""
                searchInput.forceFocus()
            } else {
                bar.selectedPath = queueModel.pathAt(row - 1)
                _scrollSelectedLater()
            }
            return true
        case Qt.Key_Return:
        case Qt.Key_Enter:
            actions.play(bar.selectedPath)
            return true
        case Qt.Key_Escape:
            bar.selectedPath = ""
            return true
        }
        return false
    }
    // Keys of the search field; true when handled.
    function searchKey(key) {
        if (key === Qt.Key_Escape) {
            clearSearch()
            searchInput.unfocus()
            return true
        }
        if (key === Qt.Key_Down || key === Qt.Key_Return) {
            if (queueModel.count === 0)
                return false
            bar.selectedPath = queueModel.pathAt(0)
            listFocus.forceActiveFocus()
            Qt.callLater(() => {
                if (!list.visible)
                    return
                scroller.stop()
                scroller.to = list.originY
                scroller.duration = 150
                scroller.start()
            })
            return true
        }
        return false
    }

    function _openMenu(path, x, y, tile) {
        const entries = actions.menuEntries(path)
        const layer = Overlay.overlay
        if (!layer)
            return null
        const menu = menuComponent.createObject(layer, {
            entries: entries, opener: bar, point: tile.mapToItem(layer, x, y), background: "#FF1C1C1C" })
        // The path captured now: the delegate may show another row later.
        menu.chosen.connect((value) => bar._menuChosen(value, path))
        return menu
    }
    function _menuChosen(value, path) {
        if (value === "play") {
            bar.selectedPath = path
            actions.play(path)
        } else if (value === "add_playlist") {
            PlaylistPicker.showPlaylistPickerDialog(bar, [path])
        } else if (value === "new_playlist") {
            PlaylistPicker.showNewPlaylistAndAddTracks(bar, [path])
        } else if (value === "show_library") {
            if (queueModel.queueIndexOf(path) >= 0)
                AppState.focusInLibrary(path)
        } else {
            if (value === "remove_queue" && bar.selectedPath === path)
                bar.selectedPath = ""
            actions.trigger(value, path)
        }
    }

    Component {
        id: menuComponent
        KitMenu {}
    }

    NumberAnimation {
        id: scroller
        target: list
        property: "contentY"
        easing.type: Easing.OutCubic
    }

    // Focus and selection rules that follow the app's state.
    property int _blurNonce: 0
    property bool _searchOpen: false
    Connections {
        target: AppState
        function onQueueBlurNonceChanged() {
            if (AppState.queueBlurNonce !== bar._blurNonce) {
                bar._blurNonce = AppState.queueBlurNonce
                bar.selectedPath = ""
            }
        }
        function onSearchOpenChanged() {
            if (AppState.searchOpen === bar._searchOpen)
                return
            bar._searchOpen = AppState.searchOpen
            if (bar._searchOpen)
                searchFocusLater.restart()
            else
                searchInput.unfocus()
        }
    }
    // Control/Meta+F hands the library's field the focus at once; the
    // later request must not take it away, so one field ends up focused.
    Timer {
        id: searchFocusLater
        objectName: "searchFocusLater"
        interval: 50
        onTriggered: {
            if (!bar._searchFieldFocused())
                searchInput.forceFocus()
        }
    }
    // A hidden field (the library closed) may still hold the focus: it does
    // not count.
    function _searchFieldFocused() {
        const focused = bar.Window.activeFocusItem
        if (!focused || !focused.visible)
            return false
        for (let item = focused; item; item = item.parent)
            if (item.searchField === true)
                return true
        return false
    }
    Connections {
        target: AudioService
        function onStateChanged() {
            if (AudioService.state === Enums.AudioPlayerState.stopped || AudioService.state === Enums.AudioPlayerState.idle)
                bar.selectedPath = ""
        }
    }

    Component.onCompleted: {
        _blurNonce = AppState.queueBlurNonce
        _searchOpen = AppState.searchOpen
        if (AppState.queueSearchQuery !== "")
            searchInput.text = AppState.queueSearchQuery
        Qt.callLater(_scrollToCurrentOnce)
    }
    Component.onDestruction: {
        if (searchInput.inputFocused)
            AppState.searchFocused = false
    }
    function _scrollToCurrentOnce() {
        const current = bar.currentPath
        if (current === "" || !list.visible)
            return
        // The rows of the first frame, laid out now if they are not yet.
        list.forceLayout()
        const row = queueModel.rowOf(current)
        if (row >= 0 && list.itemAtIndex(row)) {
            scrollToRow(row, 0)
            return
        }
        const index = queueModel.queueIndexOf(current)
        if (index < 0)
            return
        list.contentY = list.originY + Math.min(Math.max(index * 21, 0), Math.max(0, list.contentHeight - list.height))
    }

    Column {
        anchors.fill: parent

        SideBarHeader {
            id: header
            width: parent.width
            accent: bar.accent
        }

        // Search row.
        Item {
            id: searchRow
            width: parent.width
            height: 22 + 8

            Item {
                id: searchHolder
                objectName: "searchKeys"
                x: 8
                y: 0
                width: parent.width - 16 - (clearButton.visible ? clearButton.width + 4 : 0)
                height: 22
                // The field lets these keys through to here.
                Keys.onPressed: (event) => { event.accepted = bar.searchKey(event.key) }

                ZInput {
                    id: searchInput
                    objectName: "queueSearch"
                    // The window's key rule leaves keys to a focused search field.
                    property bool searchField: true
                    hint: "SEARCH"
                    fullWidth: true
                    dense: true
                    onChanged: (text) => AppState.setQueueSearchQuery(text)
                    onInputFocusedChanged: AppState.searchFocused = inputFocused
                }
            }
            ZButton {
                id: clearButton
                objectName: "clearSearchButton"
                anchors { left: searchHolder.right; leftMargin: 4; verticalCenter: searchHolder.verticalCenter }
                visible: AppState.queueSearchQuery !== ""
                variant: ButtonVariant.ghost
                svgAsset: "assets/icons/ui/close.svg"
                onTap: {
                    bar.clearSearch()
                    searchInput.unfocus()
                }
            }
        }

        Item {
            id: listArea
            width: parent.width
            height: parent.height - header.height - searchRow.height - footer.height

            // Wrapped inside the bar, however narrow the panel is.
            Column {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: parent.width - 16
                visible: queueModel.count === 0 && AppState.queueSearchQuery === ""
                spacing: 14
                KitText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "QUEUE IS EMPTY"
                    color: bar.accent
                    opacity: 0.6
                    font.pixelSize: 13
                    font.letterSpacing: 1.2
                }
                KitText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Double-click a file to play it,\nor pick tracks from your library."
                    color: bar.accent
                    opacity: 0.25
                    font.pixelSize: 11
                    lineHeight: 1.6
                }
            }
            KitText {
                objectName: "noResults"
                anchors.centerIn: parent
                visible: queueModel.count === 0 && AppState.queueSearchQuery !== ""
                text: "NO RESULTS"
                color: bar.accent
                opacity: 0.4
                font.pixelSize: 12
                font.letterSpacing: 1.2
            }

            FocusScope {
                id: listFocus
                objectName: "QueueList"
                anchors.fill: parent
                visible: queueModel.count > 0
                activeFocusOnTab: false
                Keys.onPressed: (event) => { event.accepted = bar.listKey(event.key) }

                ListView {
                    id: list
                    objectName: "queueList"
                    anchors.fill: parent
                    clip: true
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: queueModel
                    interactive: !reorder.active
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                        contentItem: Rectangle {
                            implicitWidth: 3
                            radius: 2
                            color: Kit.alpha(bar.accent, 80)
                            opacity: list.moving ? 1 : 0
                        }
                        background: Item {}
                    }
                    delegate: TrackTile {
                        width: ListView.view.width
                        accent: bar.accent
                        selected: bar.selectedPath === path
                        reorderable: AppState.queueSearchQuery === ""
                        // The chip stands for the dragged row; the others
                        // move aside to open its landing place.
                        opacity: bar._dragPath === path ? 0 : 1
                        transform: Translate {
                            y: reorder.shift(index)
                            Behavior on y {
                                enabled: reorder.active
                                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                            }
                        }
                        onSelect: {
                            listFocus.forceActiveFocus()
                            bar.selectedPath = path
                        }
                        onPlay: {
                            listFocus.forceActiveFocus()
                            bar.selectedPath = path
                            actions.play(path)
                        }
                        id: tileItem
                        onContextMenu: (x, y) => bar._openMenu(path, x, y, tileItem)
                    }
                }

                // The handles' presses: over the list, not in the rows, so
                // that a drag outlives its row's delegate when the list
                // scrolls it away.
                MouseArea {
                    objectName: "dragHandles"
                    width: 26
                    height: list.height
                    enabled: AppState.queueSearchQuery === ""
                    preventStealing: true
                    cursorShape: Qt.OpenHandCursor
                    onPressed: (mouse) => {
                        const row = list.indexAt(mouse.x, mouse.y + list.contentY)
                        if (row < 0) {
                            mouse.accepted = false
                            return
                        }
                        bar._dragPath = queueModel.pathAt(row)
                        reorder.begin(row, mouse.y)
                    }
                    onPositionChanged: (mouse) => reorder.move(mouse.y)
                    onReleased: bar._dragEnd(false)
                    onCanceled: bar._dragEnd(true)
                }
                ReorderDrag {
                    id: reorder
                    anchors.fill: list
                    view: list
                    rowHeight: 21
                    count: queueModel.count
                }

                // The row being dragged, standing in its landing place.
                Rectangle {
                    objectName: "dragChip"
                    visible: reorder.active
                    width: list.width
                    height: 21
                    y: reorder.slotY
                    Behavior on y {
                        enabled: reorder.active
                        NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                    }
                    color: Kit.alpha(bar.accent, 30)
                    Rectangle { width: 2; height: parent.height; color: Kit.alpha(bar.accent, 255) }
                    KitText {
                        x: 34
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 42
                        text: bar._dragPath === "" ? "" : queueModel.nameOf(bar._dragPath)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: "white"
                    }
                }
            }
        }

        // Footer.
        Item {
            id: footer
            objectName: "queueFooter"
            width: parent.width
            height: 32

            ZButton {
                objectName: "addFromUrlButton"
                anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                variant: ButtonVariant.ghost
                svgAsset: "assets/icons/ui/add_link.svg"
                tooltip: "Add track from URL"
                onTap: bar.addFromUrlRequested()
            }
            ZButton {
                objectName: "clearQueueButton"
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                variant: ButtonVariant.ghost
                label: "CLEAR"
                onTap: {
                    bar.selectedPath = ""
                    actions.clear()
                }
            }
        }
    }

    function _dragEnd(canceled) {
        const path = _dragPath
        const gap = reorder.active ? reorder.gap : -1
        reorder.finish()
        _dragPath = ""
        if (canceled || gap < 0 || path === "")
            return
        // The indices are read now: the queue may have changed during the drag.
        const old = queueModel.queueIndexOf(path)
        if (old < 0)
            return
        const target = gap > old ? gap - 1 : gap
        if (target !== old)
            actions.reorder(path, target)
    }
}
