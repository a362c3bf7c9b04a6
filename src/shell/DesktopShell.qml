import QtQuick
import Sonavell

// The home view: completes start-up, then shows the player. Until ready only
// the title bar; in mini-player mode the mini player alone; otherwise the
// title bar (not in video full screen) over the content, overlays on top.
Rectangle {
    id: root

    property var launchPaths

    color: AppTheme.appBackground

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
        objectName: "screen"
        anchors.fill: parent
        sourceComponent: !shell.ready ? starting : (AppState.miniPlayer ? mini : main)
    }

    Component {
        id: starting
        Column {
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
