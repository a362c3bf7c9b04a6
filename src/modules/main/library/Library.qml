import QtQuick
import Sonavell

// The library screen: the playlist panel on the left (optional, resizable
// from its right edge), and beside it the top bar over the track table.
// Which rows show, their texts and order come from LibraryRows; what the
// rows' keys and menus ask for is carried out by LibraryActions.
Item {
    id: library
    objectName: "library"

    // The playlist dialogs and the metadata editor belong to their own
    // screens; the library asks for them here.
    signal playlistPickerRequested(var keys)
    signal newPlaylistRequested(var keys)
    signal editMetadataRequested(var paths, color accent)
    signal renamePlaylistRequested(int playlistId, string name, color accent)
    signal deletePlaylistRequested(int playlistId, string name, color accent)
    // ADD STREAM: the add-from-URL dialog, its accepted links going to the
    // stream library when toLibrary.
    signal addFromUrlRequested(color accent, bool toLibrary)

    readonly property alias rows: libraryRows
    readonly property alias actions: libraryActions
    readonly property alias table: table
    // Where the playlist panel and the top bar go.
    readonly property alias playlistPanelSlot: panelSlot
    readonly property alias topBarSlot: topBarSlot
    readonly property alias playlistPanel: playlistPanel
    readonly property alias topBar: topBar

    readonly property real minPanelWidth: 180
    readonly property real maxPanelWidth: 330
    readonly property real edgeWidth: 10
    property real _panelWidth: minPanelWidth
    property real _dragWidth: minPanelWidth
    property bool _dragging: false
    property bool _edgeHover: false
    property real _dragStartX: 0

    readonly property bool _inList: libraryRows.listSelected
    readonly property bool _inVideos: libraryRows.videosSelected

    function _clampWidth(w) { return Math.min(Math.max(w, minPanelWidth), maxPanelWidth) }

    // The stored width wins whenever no drag runs.
    function _followStoredWidth() {
        if (_dragging)
            return
        _panelWidth = _clampWidth(AppState.libraryPanelWidth)
        _dragWidth = _panelWidth
    }

    function _editMetadata(keys) {
        const paths = libraryActions.editableTracks(keys)
        if (paths.length > 0)
            editMetadataRequested(paths, AppState.displayedAccent)
    }

    Component.onCompleted: _followStoredWidth()

    LibraryRows {
        id: libraryRows
        onRebuilt: library._followStoredWidth()
    }

    LibraryActions {
        id: libraryActions
        rows: libraryRows
    }

    Item {
        id: panel
        objectName: "playlistPanelRegion"
        visible: AppState.playlistPanelVisible
        width: visible ? (library._dragging ? library._dragWidth : library._panelWidth) : 0
        height: parent.height

        Item {
            id: panelSlot
            objectName: "playlistPanelSlot"
            anchors.fill: parent

            PlaylistPanel {
                id: playlistPanel
                anchors.fill: parent
                onNewPlaylistRequested: library.newPlaylistRequested([])
                onRenamePlaylistRequested: (id, name, accent) => library.renamePlaylistRequested(id, name, accent)
                onDeletePlaylistRequested: (id, name, accent) => library.deletePlaylistRequested(id, name, accent)
            }
        }

        MouseArea {
            objectName: "panelEdge"
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: library.edgeWidth
            hoverEnabled: true
            cursorShape: containsMouse || library._dragging ? Qt.SizeHorCursor : Qt.ArrowCursor
            onContainsMouseChanged: library._edgeHover = containsMouse
            onPressed: (mouse) => {
                library._dragWidth = library._panelWidth
                library._dragStartX = mapToGlobal(mouse.x, mouse.y).x
                library._dragging = true
            }
            onPositionChanged: (mouse) => {
                if (!library._dragging)
                    return
                const x = mapToGlobal(mouse.x, mouse.y).x
                library._dragWidth = library._clampWidth(library._panelWidth + x - library._dragStartX)
            }
            onReleased: library._endDrag()
            onCanceled: library._endDrag()
        }
    }

    function _endDrag() {
        if (!_dragging)
            return
        _panelWidth = _dragWidth
        _dragging = false
        AppState.setLibraryPanelWidth(_panelWidth)
    }

    Column {
        x: panel.width
        width: parent.width - x
        height: parent.height

        Item {
            id: topBarSlot
            objectName: "topBarSlot"
            width: parent.width
            height: childrenRect.height

            LibraryTopBar {
                id: topBar
                width: parent.width
                hasRows: libraryRows.model.count > 0
                onAddStreamRequested: (accent, toLibrary) => library.addFromUrlRequested(accent, toLibrary)
            }
        }

        ZTable {
            id: table
            objectName: "libraryTable"
            width: parent.width
            height: parent.height - topBarSlot.height
            rows: libraryRows.model
            columns: ZTableColumns {
                storageKey: "library_table"
                columns: libraryRows.columns
                defaultVisibleIds: libraryRows.defaultVisibleIds
            }
            accent: AppState.displayedAccent
            currentKey: PlaybackController.currentPath
            reorderable: libraryRows.reorderable
            focusKey: AppState.pendingFocusPath !== undefined && AppState.pendingFocusPath !== null
                      ? AppState.pendingFocusPath : ""
            focusGridToken: AppState.libraryListFocusNonce
            selectionScope: AppState.selectedPlaylistId

            // Absent callbacks hide their menu entries.
            reorder: libraryRows.reorderable ? (order) => libraryActions.reorder(order) : null
            removeFromPlaylist: library._inList ? (keys) => libraryActions.removeFromList(keys) : null
            analyzeBpm: library._inVideos ? null : (keys) => libraryActions.analyzeBpm(keys)
            analyzeKey: library._inVideos ? null : (keys) => libraryActions.analyzeKey(keys)
            editMetadata: library._inVideos ? null : (keys) => library._editMetadata(keys)

            onActivate: (key) => libraryActions.activate(key)
            onToggleFavorite: (key) => libraryActions.toggleFavorite(key)
            onDeleteRequested: (key) => libraryActions.removeFromLibrary(key)
            onAddToQueue: (keys) => libraryActions.addToQueue(keys)
            onPlayNext: (keys) => libraryActions.playNext(keys)
            onAddToPlaylist: (keys) => library.playlistPickerRequested(keys)
            onAddToNewPlaylist: (keys) => library.newPlaylistRequested(keys)
            onReveal: (key) => Utilities.revealInExplorer(key)
            onFetchArtwork: (keys) => libraryActions.fetchArtwork(keys, false)
            onReplaceArtwork: (keys) => libraryActions.fetchArtwork(keys, true)
            onFocusConsumed: {
                AppState.consumeLibraryFocus()
                AppState.setLibrarySearchQuery("")
            }
            onFocusSearch: AppState.focusLibrarySearch()
        }
    }

    // A list scrolled far down would stand past the end of fewer results.
    Connections {
        target: libraryRows
        function onSearchChanged() { table.scrollToTop() }
    }
}
