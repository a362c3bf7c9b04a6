import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The text input's size rules, which edits it reports, and the editing
// entries its right-click menu offers for the field and clipboard at hand.
Item {
    id: page
    width: 800
    height: 400

    Component {
        id: holder
        Item {
            property alias input: input
            ZInput { id: input; hint: "Search" }
        }
    }
    TextInput {
        // Reads the clipboard back by pasting into it.
        id: probe
        width: 100
        height: 20
        y: 300
    }
    SignalSpy { id: changes; signalName: "changed" }
    SignalSpy { id: submits; signalName: "submitted" }

    TestCase {
        name: "Input"
        when: windowShown

        function make(width, props) {
            const box = createTemporaryObject(holder, page, { width: width, height: 40 })
            verify(box)
            for (const key in props || {})
                box.input[key] = props[key]
            changes.clear()
            submits.clear()
            changes.target = box.input
            submits.target = box.input
            return box.input
        }
        function clipboard() {
            probe.text = ""
            probe.paste()
            return probe.text
        }
        function menus() {
            const out = []
            for (let i = 0; i < Overlay.overlay.children.length; ++i) {
                const child = Overlay.overlay.children[i]
                if (child.visible && child.entries !== undefined && child.opener !== undefined)
                    out.push(child)
            }
            return out
        }
        function closeMenus() {
            for (const menu of menus())
                menu.close()
        }
        function cleanup() { closeMenus() }

        function test_size_data() {
            return [
                { tag: "dense, 500", dense: true, fullWidth: false, parent: 500, height: 22, width: 200 },
                { tag: "dense, 150", dense: true, fullWidth: false, parent: 150, height: 22, width: 150 },
                { tag: "dense full, 500", dense: true, fullWidth: true, parent: 500, height: 22, width: 500 },
                { tag: "dense full, 150", dense: true, fullWidth: true, parent: 150, height: 22, width: 150 },
                { tag: "normal, 500", dense: false, fullWidth: false, parent: 500, height: 28, width: 200 },
                { tag: "normal, 150", dense: false, fullWidth: false, parent: 150, height: 28, width: 150 },
                { tag: "normal full, 500", dense: false, fullWidth: true, parent: 500, height: 28, width: 500 },
                { tag: "normal full, 150", dense: false, fullWidth: true, parent: 150, height: 28, width: 150 },
            ]
        }
        function test_size(data) {
            const input = make(data.parent, { dense: data.dense, fullWidth: data.fullWidth })
            compare(input.height, data.height)
            compare(input.width, data.width)
        }

        function test_onlyUserEditsReport() {
            const input = make(400)
            input.text = "set by code"
            compare(changes.count, 0)
            input.text = ""
            input.forceFocus()
            verify(input.inputFocused)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(changes.count, 2)
            compare(changes.signalArguments[0][0], "a")
            compare(changes.signalArguments[1][0], "ab")
            compare(submits.count, 0)
            keyClick(Qt.Key_Return)
            compare(submits.count, 1)
            compare(submits.signalArguments[0][0], "ab")
            compare(changes.count, 2)
            input.unfocus()
            verify(!input.inputFocused)
            // Keys no longer reach it.
            keyClick(Qt.Key_C)
            compare(input.text, "ab")
        }

        // The clipboard always holds text here: on this platform an emptied
        // clipboard still counts as pasteable.
        function test_menuEntries_data() {
            return [
                { tag: "empty", text: "", select: [0, 0], want: ["paste"] },
                { tag: "text, no selection", text: "hello", select: [0, 0], want: ["paste", "selectAll"] },
                { tag: "part selected", text: "hello", select: [1, 3], want: ["cut", "copy", "paste", "selectAll"] },
                { tag: "all selected", text: "hello", select: [0, 5], want: ["cut", "copy", "paste"] },
            ]
        }
        function test_menuEntries(data) {
            Utilities.copyText("x")
            const input = make(400, { text: data.text })
            input.forceFocus()
            input.field.select(data.select[0], data.select[1])
            tryCompare(input.field, "canPaste", true)
            compare(input.menuEntries().map(e => e.value), data.want)
            // A right click shows exactly those entries, or no menu at all.
            mouseClick(input, 20, input.height / 2, Qt.RightButton)
            const menu = menus()[0]
            verify(menu)
            compare(menu.entries.map(e => e.value), data.want)
            for (const value of data.want)
                verify(findChild(menu, "entry:" + value), value)
        }

        function test_cutThroughTheMenu() {
            Utilities.copyText("old")
            const input = make(400, { text: "hello world" })
            input.forceFocus()
            input.field.select(0, 5)
            mouseClick(input, 20, input.height / 2, Qt.RightButton)
            const menu = menus()[0]
            verify(menu)
            const cut = findChild(menu, "entry:cut")
            verify(cut)
            mouseClick(cut)
            compare(input.text, " world")
            compare(clipboard(), "hello")
            // A menu edit is the user's edit: reported once.
            compare(changes.count, 1)
            compare(changes.signalArguments[0][0], " world")
            compare(menus().length, 0)
        }
    }
}
