import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The shared pop-up menu: where it opens near the edges, the entry colours,
// and which closes deliver a choice.
Item {
    id: page
    width: 800
    height: 400

    readonly property var sample: [
        { value: "play", label: "Play", icon: "assets/icons/ui/check.svg" },
        { divider: true },
        { value: "delete", label: "Delete from Library", icon: "assets/icons/ui/delete.svg", danger: true },
    ]

    Component { id: menuComponent; KitMenu {} }
    Component { id: openerComponent; Item { width: 10; height: 10 } }
    SignalSpy { id: chosen; signalName: "chosen" }
    SignalSpy { id: closed; signalName: "closed" }

    TestCase {
        name: "KitMenu"
        when: windowShown

        function open(props) {
            const opener = createTemporaryObject(openerComponent, page)
            const all = Object.assign({ entries: page.sample, opener: opener }, props)
            const menu = menuComponent.createObject(Overlay.overlay, all)
            verify(menu)
            chosen.clear()
            closed.clear()
            chosen.target = menu
            closed.target = menu
            waitForRendering(menu)
            return menu
        }
        function panelOf(menu) {
            const panel = findChild(menu, "menuPanel")
            verify(panel)
            return panel
        }
        function cleanup() {
            for (let i = Overlay.overlay.children.length - 1; i >= 0; --i)
                if (Overlay.overlay.children[i].entries !== undefined)
                    Overlay.overlay.children[i].close()
        }

        function test_placement_data() {
            // x, y: expected corner; "r"/"b" stand for flush with the right or
            // bottom edge of the bounds.
            return [
                { tag: "room to spare", point: Qt.point(100, 100), x: 100, y: 100 },
                { tag: "right edge", point: Qt.point(790, 100), x: "r", y: 100 },
                { tag: "bottom edge", point: Qt.point(100, 395), x: 100, y: "b" },
                { tag: "corner", point: Qt.point(799, 399), x: "r", y: "b" },
                { tag: "inside given bounds", point: Qt.point(390, 290), bounds: Qt.rect(0, 30, 400, 270),
                  x: "r", y: "b" },
                { tag: "above given bounds", point: Qt.point(50, 5), bounds: Qt.rect(0, 30, 400, 270),
                  x: 50, y: 30 },
            ]
        }
        function test_placement(data) {
            const props = { point: data.point }
            if (data.bounds)
                props.bounds = data.bounds
            const menu = open(props)
            const panel = panelOf(menu)
            const area = data.bounds || Qt.rect(0, 0, page.width, page.height)
            verify(panel.width >= 120)
            compare(panel.height, 28 + 1 + 28 + 8)
            compare(panel.x, data.x === "r" ? area.x + area.width - panel.width : data.x)
            compare(panel.y, data.y === "b" ? area.y + area.height - panel.height : data.y)
        }

        function test_entryColours_data() {
            return [
                { tag: "plain", value: "play", icon: Kit.alpha("white", 138), label: Kit.alpha("white", 179) },
                { tag: "danger", value: "delete", icon: Kit.alpha("#FF5252", 200), label: Kit.alpha("#FF5252", 200) },
            ]
        }
        function test_entryColours(data) {
            const menu = open({ point: Qt.point(10, 10) })
            const entry = findChild(menu, "entry:" + data.value)
            verify(entry)
            compare(entry.height, 28)
            compare(findChild(entry, "icon").color, data.icon)
            compare(findChild(entry, "icon").size, 13)
            compare(findChild(entry, "label").color, data.label)
            compare(findChild(entry, "label").font.pixelSize, 11)
            compare(findChild(entry, "label").x - findChild(entry, "icon").x, 13 + 8)
            compare(findChild(menu, "divider1").height, 1)
        }

        function test_choiceAndClose() {
            let menu = open({ point: Qt.point(10, 10) })
            mouseClick(findChild(menu, "entry:delete"))
            compare(chosen.count, 1)
            compare(chosen.signalArguments[0][0], "delete")
            compare(closed.count, 1)

            // A click outside closes without a choice, and does not reach below.
            menu = open({ point: Qt.point(10, 10) })
            mouseClick(page, 600, 300)
            compare(closed.count, 1)
            compare(chosen.count, 0)

            // A click on a divider neither chooses nor closes.
            menu = open({ point: Qt.point(10, 10) })
            mouseClick(findChild(menu, "divider1"), 10, 0)
            compare(closed.count, 0)
            compare(chosen.count, 0)
            menu.close()
        }

        function test_lateChoiceIsDropped() {
            const menu = open({ point: Qt.point(10, 10) })
            menu.opener.destroy()
            wait(0)
            compare(menu.opener, null)
            mouseClick(findChild(menu, "entry:play"))
            compare(chosen.count, 0)
            compare(closed.count, 1)
        }
    }
}
