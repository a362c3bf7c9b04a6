import QtQuick
import Sonavell

// The home view: completes start-up, then shows the player. Until ready only
// the title bar; in mini-player mode the mini player alone; otherwise the
// title bar (not in video full screen) over the content, overlays on top.
Rectangle {
    id: root

    property var launchPaths

    // The window clears to the panel colour and the pages paint their own
    // backgrounds: a full-window fill here would be hidden, yet cost the
    // rasterizer a pass over every pixel each frame.
    color: "transparent"

    DesktopShellController {
        id: shell
        launchPaths: root.launchPaths
        view: root
        Component.onCompleted: start()
    }

    // Files dragged onto the window where no drop zone takes them: below the
    // screen, so that a zone's own drop area is asked first.
    DropArea {
        anchors.fill: parent
        onDropped: (drop) => {
            if (!drop.hasUrls)
                return
            shell.dropFromWindow(drop.x, drop.y, drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }

    Loader {
        objectName: "startScreen"
        anchors.fill: parent
        active: !shell.ready
        sourceComponent: starting
    }

    // The main window is built once and only hidden behind the mini player:
    // building it again on leaving would prepare the library's table afresh,
    // which takes long on a large library. While hidden it keeps the size it
    // had, so that neither entering nor leaving lays it out at the mini
    // window's size; it follows the window again from the first resize after
    // leaving.
    Loader {
        id: mainScreen
        objectName: "mainScreen"
        active: shell.ready
        visible: !AppState.miniPlayer
        width: _width
        height: _height
        sourceComponent: main

        property real _width: 0
        property real _height: 0
        Component.onCompleted: {
            _width = root.width
            _height = root.height
        }

        Connections {
            target: root
            function onWidthChanged() {
                if (!AppState.miniPlayer)
                    mainScreen._width = root.width
            }
            function onHeightChanged() {
                if (!AppState.miniPlayer)
                    mainScreen._height = root.height
            }
        }
    }

    Loader {
        objectName: "miniShell"
        anchors.fill: parent
        active: shell.ready && AppState.miniPlayer
        sourceComponent: mini
    }

    // The side and bottom edges lie over every screen and overlay.
    WindowResizeEdges {
        objectName: "resizeEdges"
        anchors.fill: parent
        z: 1
    }

    // Until ready, the application background below the title bar.
    Component {
        id: starting
        Rectangle {
            color: AppTheme.appBackground
            TitleBar { width: parent.width }
        }
    }

    Component {
        id: mini
        MiniPlayerShell {}
    }

    Component {
        id: main
        Item {
            TitleBar {
                id: titleBar
                objectName: "titleBar"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                visible: !AppState.videoFullscreen
                height: visible ? implicitHeight : 0
            }

            // The content navigator: its one page is AppRoot.
            AppRoot {
                anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
            }

            // Modal dialogs of the screens, over the content and under the
            // overlays; the title bar stays usable.
            DialogLayer {
                anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
            }

            // Progress and toast overlays stack here, in their order. The
            // progress barriers let the pointer through over the title bar's
            // move area and window buttons, so the window can be moved,
            // minimised and closed during a run; its tools stay blocked.
            Item {
                objectName: "overlays"
                anchors.fill: parent

                ImportProgressOverlay { openings: [titleBar.moveArea, titleBar.windowButtons] }
                BpmProgressOverlay { openings: [titleBar.moveArea, titleBar.windowButtons] }
                KeyProgressOverlay { openings: [titleBar.moveArea, titleBar.windowButtons] }
                ArtworkProgressOverlay { openings: [titleBar.moveArea, titleBar.windowButtons] }
                PlaylistImportProgressOverlay { openings: [titleBar.moveArea, titleBar.windowButtons] }
                ToastOverlay {}
            }
        }
    }
}
