import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The drop-down's trigger text, what each kind of click does to the menu,
// and where the menu goes when the trigger sits at the window's bottom edge.
Item {
    id: page
    width: 600
    height: 400

    readonly property var choices: [
        { value: 1, label: "One", enabled: true },
        { value: "1", label: "One as text", enabled: true },
        { value: 2, label: "Two", enabled: true },
        { value: 2, label: "Two again", enabled: true },
    ]

    Component {
        id: dropdown
        ZDropdown { x: 100; y: 50; width: 160; items: page.choices; placeholder: "Pick one"; color: "#3d8bff" }
    }
    SignalSpy { id: changes; signalName: "changed" }

    TestCase {
        name: "Dropdown"
        when: windowShown

        function make(props) {
            const control = createTemporaryObject(dropdown, page, props || {})
            verify(control)
            changes.clear()
            changes.target = control
            return control
        }
        function openMenu(control) {
            mouseClick(control)
            verify(control.opened)
            waitForRendering(control.menu)
            const panel = findChild(control.menu, "menuPanel")
            verify(panel)
            return panel
        }

        function test_label_data() {
            return [
                { tag: "no value", value: undefined, label: "Pick one" },
                { tag: "no match", value: 7, label: "Pick one" },
                { tag: "number, not its text", value: 1, label: "One" },
                { tag: "text, not its number", value: "1", label: "One as text" },
                { tag: "two matches: the first", value: 2, label: "Two" },
            ]
        }
        function test_label(data) {
            const control = make({ value: data.value })
            compare(findChild(control, "label").text, data.label)
        }

        function test_chooseReportsOnceAndCloses() {
            const control = make({ value: 1 })
            const panel = openMenu(control)
            compare(panel.width, 160)
            // Centred under the trigger.
            const top = panel.mapToItem(page, 0, 0)
            compare(top.x + panel.width / 2, control.x + control.width / 2)
            compare(top.y, control.y + control.height)
            mouseClick(findChild(control.menu, "item2"))
            compare(changes.count, 1)
            compare(changes.signalArguments[0][0], 2)
            verify(!control.opened)
            // The caller owns the value.
            compare(control.value, 1)
        }

        function test_outsideClickClosesSilently() {
            const control = make()
            openMenu(control)
            mouseClick(page, 500, 350)
            verify(!control.opened)
            compare(changes.count, 0)
        }

        function test_triggerWhileOpenCloses() {
            const control = make()
            openMenu(control)
            mouseClick(control)
            verify(!control.opened)
            wait(50)
            verify(!control.opened)
            compare(changes.count, 0)
        }

        function test_placementAtTheBottomEdge_data() {
            return [
                { tag: "fits above", count: 4 },
                { tag: "capped to the room above", count: 40 },
            ]
        }
        function test_placementAtTheBottomEdge(data) {
            const many = []
            for (let i = 0; i < data.count; ++i)
                many.push({ value: i, label: "Item " + i, enabled: true })
            const control = make({ items: many })
            control.y = page.height - 10 - control.height
            const panel = openMenu(control)
            verify(control.menu.above)
            const top = panel.mapToItem(page, 0, 0)
            compare(top.y + panel.height, control.y)
            verify(top.y >= 0)
            const list = findChild(control.menu, "list")
            if (data.count === 40) {
                compare(top.y, 0)
                verify(list.interactive)
                verify(list.contentHeight > list.height)
            } else {
                verify(!list.interactive)
                compare(panel.height, 4 * 20 + 4)
            }
        }

        function test_staysInsideHorizontally() {
            const control = make({ x: 520 })
            const panel = openMenu(control)
            compare(panel.mapToItem(page, 0, 0).x + panel.width, page.width)
        }

        function test_destroyedWhileOpenLeavesNoMenu() {
            const control = make()
            openMenu(control)
            const menu = control.menu
            const before = Overlay.overlay.children.length
            control.destroy()
            wait(0)
            tryVerify(() => Overlay.overlay.children.length === before - 1)
        }
    }
}
