import QtQuick
import Sonavell

// The body of the main window below the title bar: the content area, the
// library and the queue panel over the media bar, or, while a video is in
// full screen, the video alone with the media bar fading over it.
//
// The screens that fill it are built elsewhere; each has a named slot here:
// "contentSlot" (Content), "libraryInstance"
// (Library), "queueSideBarSlot" (SideBarContent), "mediaBarSlot" and
// "fullscreenMediaBarSlot" (MediaBar), "videoSlot" (VideoPlayerView).
Item {
    id: root

    property bool controlsVisible: true
    property int hideDelay: 3000
    readonly property bool fullscreen: AppState.videoFullscreen

    MainKeyHandler {}

    onFullscreenChanged: {
        if (fullscreen) {
            // After the frame that shows the full-screen layout.
            Qt.callLater(root._onMouseActivity)
        } else {
            hideTimer.stop()
            controlsVisible = true
        }
    }

    function _onMouseActivity() {
        hideTimer.restart()
        controlsVisible = true
    }

    Timer {
        id: hideTimer
        interval: root.hideDelay
        onTriggered: root.controlsVisible = false
    }

    // ------------------------------------------------------------ normal

    Item {
        id: normal
        objectName: "normalLayout"
        anchors.fill: parent
        visible: !root.fullscreen

        Item {
            id: row
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: mediaBarSlot.top }

            Item {
                id: leftColumn
                objectName: "leftColumn"
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                anchors.right: queueLoader.active ? queueLoader.left : parent.right

                readonly property bool libraryShown: AppState.libraryVisible
                readonly property bool expanded: libraryShown && AppState.libraryExpanded

                FileDropZone {
                    id: contentZone
                    objectName: "contentZone"
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: leftColumn.height - (dockLoader.item ? dockLoader.item.height : 0)
                    visible: !leftColumn.expanded
                    label: "ADD TO QUEUE"
                    onFilesDropped: (paths) => DropActions.queueFiles(paths)

                    Item {
                        objectName: "contentSlot"
                        anchors.fill: parent

                        Content { anchors.fill: parent }
                    }
                }

                FileDropZone {
                    id: expandedZone
                    objectName: "expandedLibraryZone"
                    anchors.fill: parent
                    visible: leftColumn.expanded
                    label: "ADD TO LIBRARY"
                    onFilesDropped: (paths) => DropActions.importFiles(paths)

                    Rectangle {
                        id: expandedHolder
                        objectName: "expandedLibraryHolder"
                        anchors.fill: parent
                        // The window's clear colour is the panel colour.
                        color: "transparent"
                    }
                }

                Loader {
                    id: dockLoader
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    active: leftColumn.libraryShown && !AppState.libraryExpanded
                    sourceComponent: DockableLibrary {
                        objectName: "dockedLibrary"
                        availableHeight: leftColumn.height
                        onFilesDropped: (paths) => DropActions.importFiles(paths)
                    }
                }

                // The one Library instance, moved between the docked box and
                // the expanded zone so that it keeps its state.
                Item {
                    id: libraryInstance
                    objectName: "libraryInstance"
                    visible: leftColumn.libraryShown
                    parent: leftColumn.expanded ? expandedHolder
                          : (dockLoader.item ? dockLoader.item.libraryHolder : leftColumn)
                    anchors.fill: parent

                    Library {
                        id: library
                        anchors.fill: parent
                        onEditMetadataRequested: (paths, accent) =>
                            DialogHost.open(editMetadataDialog, { paths: paths, accent: accent }, library)
                        onPlaylistPickerRequested: (keys) => PlaylistPicker.showPlaylistPickerDialog(library, keys)
                        // With no tracks (the playlist panel's "+") it only creates one.
                        onNewPlaylistRequested: (keys) => keys.length > 0
                            ? PlaylistPicker.showNewPlaylistAndAddTracks(library, keys)
                            : DialogHost.open(newPlaylistDialog, {}, library)
                        onRenamePlaylistRequested: (playlistId, name, accent) =>
                            DialogHost.open(renamePlaylistDialog,
                                            { playlistId: playlistId, currentName: name, accent: accent }, library)
                        onDeletePlaylistRequested: (playlistId, name, accent) =>
                            DialogHost.open(deletePlaylistDialog,
                                            { playlistId: playlistId, name: name, accent: accent }, library)
                        onAddFromUrlRequested: (accent, toLibrary) =>
                            DialogHost.open(addFromUrlDialog, { accent: accent, toLibrary: toLibrary }, library)
                    }
                    Component {
                        id: editMetadataDialog
                        EditMetadataDialog {}
                    }
                    Component {
                        id: newPlaylistDialog
                        NewPlaylistDialog {}
                    }
                    Component {
                        id: renamePlaylistDialog
                        RenamePlaylistDialog {}
                    }
                    Component {
                        id: deletePlaylistDialog
                        DeletePlaylistDialog {}
                    }
                    Component {
                        id: addFromUrlDialog
                        AddFromUrlDialog {}
                    }
                }
            }

            Loader {
                id: queueLoader
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                active: AppState.queueVisible
                sourceComponent: QueuePanel { objectName: "queuePanel" }
            }
        }

        Item {
            id: mediaBarSlot
            objectName: "mediaBarSlot"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: childrenRect.height

            MediaBar { width: parent.width }
        }
    }

    // ------------------------------------------------------- full screen

    Loader {
        objectName: "fullscreenLayout"
        anchors.fill: parent
        active: root.fullscreen
        sourceComponent: Item {
            Item {
                objectName: "videoSlot"
                anchors.fill: parent

                VideoPlayerView { anchors.fill: parent }
            }

            Rectangle {
                objectName: "fullscreenControls"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: childrenRect.height
                // The media bar's own panels draw nothing where they lie on
                // the window's clear colour; over the video they lie on this.
                color: AppTheme.panel
                opacity: root.controlsVisible ? 1 : 0
                enabled: root.controlsVisible
                Behavior on opacity {
                    NumberAnimation { duration: 300 }
                }

                Item {
                    objectName: "fullscreenMediaBarSlot"
                    width: parent.width
                    height: childrenRect.height

                    MediaBar { width: parent.width }
                }
            }

            // Over everything, for pointer movement only: clicks and the
            // wheel go to the video and the media bar.
            MouseArea {
                objectName: "activityArea"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                cursorShape: root.controlsVisible ? Qt.ArrowCursor : Qt.BlankCursor
                onPositionChanged: root._onMouseActivity()
            }
        }
    }
}
