import QtQuick
import QtTest
import Sonavell

Item {
    id: top
    width: 1000
    height: 700

    DesktopShell {
        id: desktopShell
        anchors.fill: parent
    }

    TestCase {
        name: "DesktopShell"
        when: windowShown

        function test_screenComposition() {
            // Ready once the services are wired: title bar, content, overlays.
            tryVerify(() => findChild(desktopShell, "overlays") !== null, 5000)
            const titleBar = findChild(desktopShell, "titleBar")
            verify(titleBar.visible)
            compare(titleBar.height, 30)

            // Dialogs open below the title bar, under the overlays.
            const layer = findChild(desktopShell, "dialogLayer")
            compare(layer.mapToItem(desktopShell, 0, 0).y, 30)
            const siblings = layer.parent.children
            let layerAt = -1, overlaysAt = -1
            for (let i = 0; i < siblings.length; ++i) {
                if (siblings[i] === layer) layerAt = i
                if (siblings[i].objectName === "overlays") overlaysAt = i
            }
            verify(layerAt >= 0 && layerAt < overlaysAt)

            AppState.toggleVideoFullscreen()
            compare(titleBar.visible, false)
            compare(titleBar.height, 0)
            AppState.exitVideoFullscreen()
            verify(titleBar.visible)

            // The mini player alone is shown, overlays hidden with the rest.
            const overlays = findChild(desktopShell, "overlays")
            const mainScreen = findChild(desktopShell, "mainScreen")
            const miniShell = findChild(desktopShell, "miniShell")
            compare(miniShell.item, null)
            AppState.enterMiniPlayer()
            tryVerify(() => miniShell.item !== null)
            verify(miniShell.item.visible)
            verify(!overlays.visible)
            verify(!titleBar.visible)
            // The hidden main window is not laid out at the mini size.
            const mainWidth = mainScreen.width, mainHeight = mainScreen.height
            desktopShell.anchors.fill = undefined
            desktopShell.width = 320
            desktopShell.height = 64
            compare(mainScreen.width, mainWidth)
            compare(mainScreen.height, mainHeight)

            // Leaving shows the same main window again, not a new one, and
            // it follows the window's size from then on.
            AppState.exitMiniPlayer(Qt.size(800, 600), Qt.point(0, 0))
            verify(overlays.visible)
            compare(findChild(desktopShell, "overlays"), overlays)
            tryVerify(() => miniShell.item === null)
            desktopShell.anchors.fill = top
            compare(mainScreen.width, desktopShell.width)
            compare(mainScreen.height, desktopShell.height)
        }

        function test_overlaysInOrderWithTheTitleBarReachable() {
            tryVerify(() => findChild(desktopShell, "overlays") !== null, 5000)
            const overlays = findChild(desktopShell, "overlays")
            const names = []
            for (let i = 0; i < overlays.children.length; ++i)
                names.push(overlays.children[i].objectName)
            compare(names, ["ImportProgressOverlay", "BpmProgressOverlay", "KeyProgressOverlay",
                            "ArtworkProgressOverlay", "PlaylistImportProgressOverlay", "ToastOverlay"])
            // Each barrier lets the pointer through over the title bar only.
            for (let i = 0; i < 5; ++i) {
                const overlay = overlays.children[i]
                verify(overlay._inOpening(desktopShell.width / 2, 15), names[i])
                verify(!overlay._inOpening(desktopShell.width / 2, 45), names[i])
            }
        }
    }
}
