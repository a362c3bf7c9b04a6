import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The title bar's buttons light up exactly while the pointer is over them:
// read from the rendered frame (the white fill at alpha 15 over the bar's
// 0xFF1B1B1B), after plain moves, clicks and a popover's opening and close.
Item {
    id: page
    width: 800
    height: 300

    TitleBar {
        id: bar
        width: 800
    }

    HoverIconButton {
        id: iconButton
        objectName: "iconButton"
        x: 100
        y: 200
        icon: "close"
        size: 18
        color: Kit.alpha("#C5C5C5", 120)
        hoverColor: "#C5C5C5"
    }

    TestCase {
        name: "TitleBarHover"
        when: windowShown

        property var saved

        function initTestCase() {
            saved = { library: AppState.libraryVisible, queue: AppState.queueVisible }
        }
        function cleanupTestCase() {
            if (AppState.libraryVisible !== saved.library)
                AppState.toggleLibrary()
            if (AppState.queueVisible !== saved.queue)
                AppState.toggleQueue()
        }
        function init() {
            mouseMove(page, 790, 290)
        }
        function cleanup() {
            findChild(bar, "moreButton").close()
        }

        // The bar's shade at a point in the button's lower corner, clear of
        // its icon and of the resize band along the top.
        function shade(button) {
            const p = button.mapToItem(page, 3, button.height - 4)
            const image = grabImage(page)
            return Math.round(image.red(p.x, p.y))
        }
        readonly property int unlit: 0x1B
        // White at alpha 15 over 0x1B.
        readonly property int lit: Math.round(0x1B + (255 - 0x1B) * 15 / 255)

        function over(button) { mouseMove(button, button.width / 2, button.height - 8) }
        function away() { mouseMove(page, 790, 290) }

        function test_followsThePointer_data() {
            const rows = []
            for (const name of ["moreButton", "libraryButton", "queueButton",
                                "minimizeButton", "maximizeButton", "closeButton"]) {
                rows.push({ tag: name + ", over", name: name, steps: ["over"], lit: true })
                rows.push({ tag: name + ", over then away", name: name, steps: ["over", "away"], lit: false })
                // The window's resize band takes the pointer over the top 8 px.
                rows.push({ tag: name + ", under the resize band", name: name, steps: ["band"], lit: false })
                rows.push({ tag: name + ", from one button to the next", name: name,
                            steps: ["over", "neighbour"], lit: false })
                // The popover a click opens closes by Escape with the
                // pointer still over the button, or by a click elsewhere.
                rows.push({ tag: name + ", clicked", name: name, steps: ["click", "escape"], lit: true })
                rows.push({ tag: name + ", clicked then away", name: name, steps: ["click", "outside", "away"],
                            lit: false })
            }
            return rows
        }
        function test_followsThePointer(data) {
            const button = findChild(bar, data.name)
            verify(button, data.name)
            for (const step of data.steps) {
                if (step === "over") {
                    over(button)
                } else if (step === "away") {
                    away()
                } else if (step === "band") {
                    mouseMove(button, button.width / 2, 3)
                } else if (step === "neighbour") {
                    const other = findChild(bar, data.name === "libraryButton" ? "queueButton" : "libraryButton")
                    over(other)
                } else if (step === "click") {
                    over(button)
                    mouseClick(button, button.width / 2, button.height - 8)
                } else if (step === "escape" || step === "outside") {
                    if (data.name === "moreButton") {
                        verify(button.opened)
                        if (step === "escape")
                            keyClick(Qt.Key_Escape)
                        else
                            mouseClick(page, 400, 280)
                        tryVerify(() => !button.opened)
                    }
                }
            }
            wait(50)
            compare(shade(button), data.lit ? lit : unlit)
        }

        // While its popover is open the More button keeps its open look
        // wherever the pointer goes; once closed it follows the pointer again.
        function test_popoverOpenLookThenHover() {
            const button = findChild(bar, "moreButton")
            over(button)
            mouseClick(button, button.width / 2, button.height - 8)
            verify(button.opened)
            mouseMove(page, 400, 200)
            wait(50)
            // The open panel's shadow falls on the button: its open look is
            // read from the button itself.
            verify(findChild(button, "background").visible)
            // Escape closes it with the pointer away: the look goes.
            keyClick(Qt.Key_Escape)
            tryVerify(() => !button.opened)
            wait(50)
            compare(shade(button), unlit)
            over(button)
            wait(50)
            compare(shade(button), lit)
        }

        // The bare icon button: its icon takes the hover colour at alpha 200
        // under the pointer only.
        function test_hoverIconButton() {
            const icon = findChild(iconButton, "icon")
            over(iconButton)
            tryCompare(icon, "color", Kit.alpha("#C5C5C5", 200))
            away()
            tryCompare(icon, "color", Kit.alpha("#C5C5C5", 120))
            over(iconButton)
            mouseClick(iconButton)
            away()
            tryCompare(icon, "color", Kit.alpha("#C5C5C5", 120))
        }
    }
}
