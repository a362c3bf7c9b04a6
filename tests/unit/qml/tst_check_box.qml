import QtQuick
import QtTest
import Sonavell

// The check box's look per (value, hovered), and that a click only asks the
// caller: the box keeps showing the caller's value.
Item {
    id: page
    width: 200
    height: 200

    Component {
        id: box
        ZCheckBox { x: 50; y: 50 }
    }
    SignalSpy {
        id: changes
        signalName: "changed"
    }

    TestCase {
        name: "CheckBox"
        when: windowShown

        function init() {
            mouseMove(page, 5, 5)
            changes.clear()
        }

        function alphaOf(control, name) {
            const item = findChild(control, name)
            verify(item, name)
            return Math.round(item.opacity * 255)
        }

        function test_look_data() {
            return [
                { tag: "unchecked", value: false, hovered: false, border: 80, fill: 0 },
                { tag: "checked", value: true, hovered: false, border: 220, fill: 180 },
                { tag: "unchecked hovered", value: false, hovered: true, border: 140, fill: 0 },
                { tag: "checked hovered", value: true, hovered: true, border: 255, fill: 220 },
            ]
        }
        function test_look(data) {
            const control = createTemporaryObject(box, page, { value: data.value })
            verify(control)
            compare(control.width, 16)
            compare(control.height, 16)
            if (data.hovered)
                mouseMove(control, 8, 8)
            tryCompare(control, "hovered", data.hovered)
            // Looks animate over 120 ms.
            tryVerify(() => alphaOf(control, "border") === data.border, 1000,
                      "border " + alphaOf(control, "border"))
            tryVerify(() => alphaOf(control, "fill") === data.fill, 1000,
                      "fill " + alphaOf(control, "fill"))
            const fill = findChild(control, "fill")
            compare(fill.x, 2)
            compare(fill.width, 12)
        }

        function test_clickAsksAndNeverFlips_data() {
            return [ { tag: "checked", value: true }, { tag: "unchecked", value: false } ]
        }
        function test_clickAsksAndNeverFlips(data) {
            const control = createTemporaryObject(box, page, { value: data.value })
            changes.target = control
            mouseClick(control, 8, 8)
            compare(changes.count, 1)
            compare(changes.signalArguments[0][0], !data.value)
            compare(control.value, data.value)
            // Still under the pointer: the hovered look of the old value.
            const held = data.value ? 220 : 0
            verify(control.hovered)
            tryVerify(() => alphaOf(control, "fill") === held, 1000, "fill " + alphaOf(control, "fill"))
            wait(200)
            compare(alphaOf(control, "fill"), held)
            // The caller answers with the new value; only then does the look change.
            control.value = !data.value
            tryVerify(() => alphaOf(control, "fill") === (data.value ? 0 : 220), 1000)
        }
    }
}
