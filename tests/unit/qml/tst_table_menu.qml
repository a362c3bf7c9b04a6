import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The rows' context menu takes a click as soon as it is open: on a busy
// machine the click can come before the window has drawn (and laid out) the
// menu once, and it must still choose the one entry under the pointer.
Item {
    id: page
    width: 800
    height: 500

    readonly property var entries: [
        { value: "play", label: "Play Next", icon: "assets/icons/ui/check.svg" },
        { value: "queue", label: "Add to Queue", icon: "assets/icons/ui/check.svg" },
        { divider: true },
        { value: "favourite", label: "Add to Favorites", icon: "assets/icons/ui/check.svg" },
        { value: "remove", label: "Remove from Library", icon: "assets/icons/ui/check.svg", danger: true },
    ]

    Component { id: tableMenu; ZTableMenu {} }
    SignalSpy { id: choices; signalName: "chosen" }

    TestCase {
        name: "TableMenu"
        when: windowShown

        // Window y of the middle of entry `row` (0-based) for a menu opened
        // at y = 20: 4 px of padding, 28-px entries, 1-px dividers.
        function entryY(row) {
            let y = 20 + 4
            for (let i = 0; i < row; ++i)
                y += page.entries[i].divider ? 1 : 28
            return y + 14
        }

        function test_clickBeforeTheFirstFrame_data() {
            return [
                { tag: "first entry", row: 0, value: "play" },
                { tag: "second entry", row: 1, value: "queue" },
                { tag: "after the divider", row: 3, value: "favourite" },
                { tag: "the danger entry", row: 4, value: "remove" },
            ]
        }
        function test_clickBeforeTheFirstFrame(data) {
            const menu = createTemporaryObject(tableMenu, page)
            choices.clear()
            choices.target = menu
            menu.open(Qt.point(20, 20), page.entries, "ctx")
            // No wait for a frame: the click is handled in this same turn.
            mouseClick(page, 60, entryY(data.row))
            compare(choices.count, 1, "one click, one choice")
            compare(choices.signalArguments[0][0], data.value)
            compare(choices.signalArguments[0][1], "ctx")
            verify(!menu.visible)
        }
    }
}
