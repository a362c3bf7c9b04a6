import QtQuick
import QtQuick.Controls.Basic as T
import Sonavell

// The column at the library's left: the four sections with their counts,
// then the user's playlists. Tracks dragged from the table drop on
// FAVORITES or on a playlist; playlists reorder by their handle, play on a
// double click and have a context menu. Counts, rows and every action are
// the controller's.
Rectangle {
    id: panel
    objectName: "playlistPanel"

    // The playlist dialogs belong to their own screen; the panel asks.
    signal newPlaylistRequested()
    signal renamePlaylistRequested(int playlistId, string name, color accent)
    signal deletePlaylistRequested(int playlistId, string name, color accent)

    // Tests hand in their own; the app's follows the app-wide services.
    property var controller: defaultController
    // Where the context menu goes: the window's content unless given.
    property Item overlay: null
    readonly property Item _overlay: overlay ? overlay : (Window.window ? Window.window.contentItem : panel)
    readonly property color _accent: AppState.displayedAccent
    readonly property var _selected: AppState.selectedPlaylistId
    readonly property alias list: flick
    readonly property alias menu: menu

    readonly property alias reorder: reorder

    color: "#FF1B1B1B"
    clip: true

    function _isSelected(code) {
        if (code === undefined)
            return _selected === undefined || _selected === null
        return _selected === code
    }

    function _tracksOf(drag) {
        const s = drag.source
        return s && s.payload !== undefined ? s.payload : []
    }

    function _openMenu(windowPoint, playlistId, name) {
        menu.open(windowPoint, [
            { value: "add_queue", label: "Add to Queue", icon: "assets/icons/ui/queue_music.svg" },
            { value: "play_next", label: "Play Next", icon: "assets/icons/ui/skip_next.svg" },
            { divider: true },
            { value: "rename", label: "Rename", icon: "assets/icons/ui/drive_file_rename.svg" },
            { value: "delete", label: "Delete", icon: "assets/icons/ui/delete.svg", danger: true }
        ], { playlistId: playlistId, name: name })
    }

    function _onMenuChoice(value, ctx) {
        if (value === "add_queue")
            controller.addPlaylistToQueue(ctx.playlistId)
        else if (value === "play_next")
            controller.playPlaylistNext(ctx.playlistId)
        else if (value === "rename")
            renamePlaylistRequested(ctx.playlistId, ctx.name, _accent)
        else if (value === "delete")
            deletePlaylistRequested(ctx.playlistId, ctx.name, _accent)
    }

    PlaylistPanelController {
        id: defaultController
    }

    ZTableMenu {
        id: menu
        objectName: "playlistMenu"
        parent: panel._overlay
        // A choice after the panel is gone has nobody to act for.
        onChosen: (value, ctx) => panel._onMenuChoice(value, ctx)
    }
    Component.onDestruction: menu.close()

    Rectangle {
        objectName: "rightRule"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: Kit.alpha("white", 20)
        z: 2
    }

    Item {
        id: header
        objectName: "panelHeader"
        width: parent.width
        height: 35

        KitText {
            objectName: "panelTitle"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "PLAYLISTS"
            font.pixelSize: 12
            font.weight: 700
            color: Kit.alpha(panel._accent, 160)
        }
        ZButton {
            objectName: "newPlaylistButton"
            x: parent.width - 10 - width
            anchors.verticalCenter: parent.verticalCenter
            variant: ButtonVariant.ghost
            svgAsset: "assets/icons/ui/plus.svg"
            tooltip: "New playlist"
            onTap: panel.newPlaylistRequested()
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Kit.alpha(panel._accent, 40)
        }
    }

    Flickable {
        id: flick
        objectName: "panelList"
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: rows.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollBar.vertical: T.ScrollBar {
            objectName: "panelScrollBar"
            policy: T.ScrollBar.AsNeeded
            padding: 0
            width: 3
            background: null
            contentItem: Rectangle {
                implicitWidth: 3
                radius: 2
                color: Kit.alpha(panel._accent, 80)
                opacity: parent.active ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }

        Column {
            id: rows
            width: flick.width

            PanelItem {
                objectName: "sectionAllAudio"
                label: "ALL AUDIO"
                icon: "assets/icons/ui/music_note.svg"
                count: panel.controller.audioCount
                selected: panel._isSelected(undefined)
                onTap: panel.controller.select(undefined)
            }
            PanelItem {
                objectName: "sectionAllVideos"
                label: "ALL VIDEOS"
                icon: "assets/icons/ui/videocam.svg"
                count: panel.controller.videoCount
                selected: panel._isSelected(-2)
                onTap: panel.controller.select(-2)
            }
            PanelItem {
                objectName: "sectionAllStreams"
                label: "ALL STREAMS"
                icon: "assets/icons/ui/cloud.svg"
                count: panel.controller.streamCount
                selected: panel._isSelected(-3)
                onTap: panel.controller.select(-3)
            }
            PanelItem {
                id: favorites
                objectName: "sectionFavorites"
                label: "FAVORITES"
                icon: "assets/icons/ui/favorite.svg"
                count: panel.controller.favoriteCount
                selected: panel._isSelected(-1)
                dragOver: favoritesDrop.containsDrag
                onTap: panel.controller.select(-1)

                DropArea {
                    id: favoritesDrop
                    objectName: "favoritesDrop"
                    anchors.fill: parent
                    keys: [ZTableRowOps.trackDragKey]
                    onDropped: (drop) => {
                        const paths = panel._tracksOf(drop)
                        if (paths.length > 0)
                            panel.controller.dropOnFavorites(paths)
                        drop.accept()
                    }
                }
            }

            Item {
                objectName: "myPlaylistsCaption"
                visible: panel.controller.hasPlaylists
                width: parent.width
                height: visible ? captionText.implicitHeight + 20 + 4 : 0
                KitText {
                    id: captionText
                    x: 10
                    y: 20
                    width: parent.width - 20
                    text: "MY PLAYLISTS"
                    font.pixelSize: 12
                    font.weight: 700
                    color: Kit.alpha(panel._accent, 110)
                }
            }

            Item {
                id: playlistRows
                objectName: "playlistRows"
                width: parent.width
                height: playlistColumn.height

                Column {
                    id: playlistColumn
                    width: parent.width
                    Repeater {
                        id: playlistRepeater
                        model: panel.controller.model
                        delegate: PanelItem {
                            id: row
                            readonly property int playlistId: Number(model.playlistId)
                            readonly property int rowIndex: index
                            objectName: "playlistRow_" + index
                            label: model.name
                            icon: "assets/icons/ui/queue_music.svg"
                            count: model.count
                            selected: panel._isSelected(playlistId)
                            highlighted: model.highlighted
                            dragOver: rowDrop.containsDrag
                            reorderIndex: index
                            dragged: reorder.from === index
                            z: dragged ? 1 : 0
                            // The dragged row stands where it would land; the
                            // rows between move aside to make room.
                            transform: Translate {
                                y: row.dragged ? (reorder.target - index) * row.height : reorder.shift(index)
                                Behavior on y {
                                    enabled: reorder.active
                                    NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                                }
                            }
                            hasDoubleTap: true
                            hasContextMenu: true
                            onTap: panel.controller.select(playlistId)
                            onDoubleTap: panel.controller.playPlaylist(playlistId)
                            onContextMenu: (windowPoint) => panel._openMenu(windowPoint, playlistId, label)
                            onHandlePressed: (y) => reorder.begin(rowIndex, y)
                            onHandleMoved: (y) => reorder.move(y)
                            onHandleReleased: (canceled) => {
                                const from = reorder.from
                                const to = reorder.finish()
                                if (!canceled && from >= 0 && to !== from)
                                    panel.controller.reorderPlaylist(from, to)
                            }

                            DropArea {
                                id: rowDrop
                                objectName: "playlistDrop"
                                anchors.fill: parent
                                keys: [ZTableRowOps.trackDragKey]
                                onDropped: (drop) => {
                                    const paths = panel._tracksOf(drop)
                                    if (paths.length > 0)
                                        panel.controller.dropOnPlaylist(row.playlistId, paths)
                                    drop.accept()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ReorderDrag {
        id: reorder
        anchors.fill: flick
        view: flick
        followsRow: true
        rowHeight: playlistRepeater.count > 0 && playlistRepeater.itemAt(0) ? playlistRepeater.itemAt(0).height : 1
        count: playlistRepeater.count
        firstRowY: playlistRows.y
    }

    // One row of the panel.
    component PanelItem: Item {
        id: item

        property string label
        property string icon
        property int count: 0
        property bool selected: false
        // The row's playlist holds the track now playing.
        property bool highlighted: false
        property bool dragOver: false
        property color accent: panel._accent
        property int reorderIndex: -1
        property bool dragged: false
        property bool hasDoubleTap: false
        property bool hasContextMenu: false
        property bool hovered: pointer.containsMouse || handleArea.containsMouse

        signal tap()
        signal doubleTap()
        signal contextMenu(point windowPoint)
        // The handle's drag, the pointer's y in the panel's list.
        signal handlePressed(real y)
        signal handleMoved(real y)
        signal handleReleased(bool canceled)

        readonly property bool _emphasised: highlighted || dragOver
        readonly property bool _bright: selected || hovered
        readonly property bool _handle: reorderIndex >= 0

        width: parent ? parent.width : 180
        height: 7 + Math.max(14, labelText.implicitHeight) + 7

        Rectangle {
            objectName: "rowBackground"
            anchors.fill: parent
            color: item._emphasised ? Kit.alpha(item.accent, 35)
                 : item.selected ? Kit.alpha("white", 28)
                 : item.hovered ? Kit.alpha("white", 16) : "transparent"
            Behavior on color { ColorAnimation { duration: 80 } }
        }
        Rectangle {
            objectName: "dragBackground"
            anchors.fill: parent
            color: Kit.alpha(item.accent, 30)
            opacity: item.dragged ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Rectangle {
            objectName: "leftRule"
            width: 2
            height: parent.height
            color: item.accent
            opacity: item._emphasised || item.dragged ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 80 } }
        }

        MouseArea {
            id: pointer
            objectName: "rowPointer"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: Qt.PointingHandCursor
            onPressed: (mouse) => {
                if (mouse.button === Qt.LeftButton)
                    item.tap()
            }
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton && item.hasContextMenu)
                    item.contextMenu(mapToItem(null, mouse.x, mouse.y))
            }
            onDoubleClicked: (mouse) => {
                if (mouse.button === Qt.LeftButton && item.hasDoubleTap)
                    item.doubleTap()
            }
        }

        Row {
            x: item._handle ? 4 : 10
            width: parent.width - x - 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            KitIcon {
                id: handleIcon
                objectName: "dragHandle"
                visible: item._handle
                anchors.verticalCenter: parent.verticalCenter
                source: "assets/icons/ui/drag_indicator.svg"
                size: 14
                color: Kit.alpha(item.accent, handleArea.containsMouse ? 120 : 40)

                MouseArea {
                    id: handleArea
                    objectName: "handleArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true
                    cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                    onPressed: (mouse) => item.handlePressed(mapToItem(flick, mouse.x, mouse.y).y)
                    onPositionChanged: (mouse) => {
                        if (pressed)
                            item.handleMoved(mapToItem(flick, mouse.x, mouse.y).y)
                    }
                    onReleased: item.handleReleased(false)
                    onCanceled: item.handleReleased(true)
                }
            }
            Item { visible: item._handle; width: 4; height: 1 }
            KitIcon {
                objectName: "rowIcon"
                anchors.verticalCenter: parent.verticalCenter
                source: item.icon
                size: 14
                color: item._emphasised ? item.accent : item._bright ? "white" : Kit.alpha("white", 100)
            }
            Item { width: 8; height: 1 }
            KitText {
                id: labelText
                objectName: "rowLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (item._handle ? 18 : 0) - 14 - 8 - countText.implicitWidth - 8
                text: item.label
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                color: item._emphasised ? item.accent : item._bright ? "white" : Kit.alpha("white", 160)
            }
        }
        KitText {
            id: countText
            objectName: "rowCount"
            x: parent.width - 10 - width
            anchors.verticalCenter: parent.verticalCenter
            text: item.count
            font.pixelSize: 11
            color: item._emphasised ? Kit.alpha(item.accent, 160)
                 : item._bright ? Kit.alpha("white", 120) : Kit.alpha("white", 60)
        }
    }
}
