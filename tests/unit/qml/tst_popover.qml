import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The popover menu: where its panels open, what each kind of click does,
// live marks on keepOpen rows, and that no panel outlives its owner.
Item {
    id: page
    width: 800
    height: 400

    Component {
        id: owner
        Item {
            id: ownerRoot
            anchors.fill: parent
            property alias popover: pop
            property var aChildren: [{ label: "A1" }]
            property int plainTaps: 0
            ZPopover {
                id: pop
                x: 570
                y: 40
                iconAsset: "assets/icons/ui/chevron_down.svg"
                tooltip: "More options"
                items: [
                    { label: "A", children: ownerRoot.aChildren },
                    { label: "B", children: [{ label: "B1" }, { label: "B2" }] },
                    { isDivider: true },
                ].concat(AppState.spectrumTypes.map(t => ({
                    label: EnumLabels.spectrumLabel(t.value),
                    keepOpen: true,
                    checked: t.value === AppState.contentSpectrumType,
                    onTap: () => AppState.setContentSpectrumType(t.value),
                }))).concat([
                    { label: "Plain" },
                    { label: "Unchecked", checked: false },
                    { label: "Absent" },
                ])
            }
        }
    }

    // Rows declared as ZPopoverItem objects, with `onTap` as a signal handler.
    Component {
        id: declaredOwner
        Item {
            anchors.fill: parent
            property alias popover: declared
            property int taps: 0
            // A `var` takes no object declarations: declared rows go through
            // a list property.
            property list<QtObject> rows: [
                ZPopoverItem { label: "Parent"; children: [ ZPopoverItem { label: "Child" } ] },
                ZPopoverItem { isDivider: true },
                ZPopoverItem { label: "Stay"; keepOpen: true; checked: true; onTap: declared.parent.taps += 1 }
            ]
            ZPopover {
                id: declared
                x: 300
                items: parent.rows
            }
        }
    }

    TestCase {
        name: "Popover"
        when: windowShown

        readonly property int rowA: 0
        readonly property int rowB: 1
        readonly property int rowBars: 3 + 2
        readonly property int rowPlain: 3 + 7
        property int spectrumBefore

        function initTestCase() { spectrumBefore = AppState.contentSpectrumType }
        function cleanupTestCase() { AppState.setContentSpectrumType(spectrumBefore) }
        function init() {
            AppState.setContentSpectrumType(0)
            mouseMove(page, 5, 395)
        }

        function make(x) {
            const o = createTemporaryObject(owner, page)
            verify(o)
            if (x !== undefined)
                o.popover.x = x
            return o
        }
        function open(o) {
            mouseClick(o.popover)
            verify(o.popover.opened)
            const top = findChild(o.popover.openLayer, "topPanel")
            verify(top)
            waitForRendering(top)
            return top
        }
        function panelsOf(o) {
            const layer = o.popover.openLayer
            const out = []
            for (let i = 0; layer && i < layer.children.length; ++i)
                if (layer.children[i].visible && layer.children[i].openIndex !== undefined)
                    out.push(layer.children[i])
            return out
        }
        function clickRow(panel, i) { mouseClick(panel.rowAt(i)) }

        function test_geometry_data() {
            return [
                { tag: "right edge 600", x: 570, panelX: 420 },
                { tag: "near the left edge", x: 50, panelX: 0 },
            ]
        }
        function test_geometry(data) {
            const o = make(data.x)
            const top = open(o)
            compare(top.width, 180)
            compare(top.x, data.panelX)
            compare(top.y, o.popover.y + 30)
            compare(top.rowAt(rowA).height, 32)
            compare(top.rowAt(2).height, 7)
            for (const i of [rowA, rowB]) {
                clickRow(top, i)
                verify(top.sub)
                const rowPos = top.rowAt(i).mapToItem(o.popover.openLayer, 0, 0)
                compare(top.sub.x, rowPos.x - 180)
                compare(top.sub.y, rowPos.y)
                compare(top.sub.width, 180)
            }
        }

        function test_script_data() {
            return [
                { tag: "outside click closes", steps: ["outside"], open: false },
                { tag: "button while open closes", steps: ["button"], open: false },
                { tag: "parent A then B", steps: ["A", "B"], open: true, sub: "B1", subCount: 1 },
                { tag: "B again closes its submenu", steps: ["B", "B"], open: true, sub: null, subCount: 0 },
                { tag: "hover opens nothing", steps: ["hoverA"], open: true, sub: null, subCount: 0 },
                { tag: "row without onTap closes", steps: ["Plain"], open: false },
                { tag: "child row taps and closes all", steps: ["A", "A1"], open: false },
            ]
        }
        function test_script(data) {
            const o = make()
            const top = open(o)
            for (const step of data.steps) {
                if (step === "outside")
                    mouseClick(page, 100, 300)
                else if (step === "button")
                    mouseClick(o.popover)
                else if (step === "A")
                    clickRow(top, rowA)
                else if (step === "B")
                    clickRow(top, rowB)
                else if (step === "Plain")
                    clickRow(top, rowPlain)
                else if (step === "A1")
                    clickRow(top.sub, 0)
                else if (step === "hoverA") {
                    mouseMove(top.rowAt(rowA), 20, 16)
                    tryCompare(top, "hoveredIndex", rowA)
                }
            }
            wait(50)
            compare(o.popover.opened, data.open)
            if (!data.open) {
                compare(o.popover.openLayer, null)
                return
            }
            compare(panelsOf(o).length, 1 + data.subCount)
            if (data.sub === null) {
                compare(top.sub, null)
                compare(top.openIndex, -1)
            } else {
                verify(top.sub)
                compare(findChild(top.sub.rowAt(0), "label").text, data.sub)
            }
        }

        function test_keepOpenMarkFollowsTheOwner() {
            const o = make()
            const top = open(o)
            verify(findChild(top.rowAt(3), "check").visible)
            clickRow(top, rowBars)
            verify(o.popover.opened)
            compare(AppState.contentSpectrumType, 2)
            compare(findChild(top.rowAt(rowBars), "label").text, "Bars")
            tryVerify(() => findChild(top.rowAt(rowBars), "check").visible)
            verify(!findChild(top.rowAt(3), "check").visible)
            // The rows are the same items: the pointer's row stays hovered.
            compare(top.hoveredIndex, rowBars)
        }

        function test_declaredItems() {
            const o = createTemporaryObject(declaredOwner, page)
            verify(o)
            const top = open(o)
            verify(findChild(top.rowAt(0), "chevron").visible)
            clickRow(top, 0)
            verify(top.sub)
            compare(findChild(top.sub.rowAt(0), "label").text, "Child")
            clickRow(top, 2)
            compare(o.taps, 1)
            verify(o.popover.opened)
            verify(findChild(top.rowAt(2), "check").visible)
        }

        function test_checkedFalseLooksLikeAbsent() {
            const o = make()
            const top = open(o)
            const unchecked = top.rowAt(rowPlain + 1)
            const absent = top.rowAt(rowPlain + 2)
            verify(!findChild(unchecked, "check").visible)
            verify(!findChild(absent, "check").visible)
            compare(findChild(unchecked, "label").width, findChild(absent, "label").width)
            compare(findChild(unchecked, "label").x, findChild(absent, "label").x)
        }

        function test_submenuClosesWhenItsParentLosesChildren() {
            const o = make()
            const top = open(o)
            clickRow(top, rowA)
            verify(top.sub)
            o.aChildren = [{ label: "A1" }, { label: "A2" }]
            // Live update: the open submenu shows the new rows.
            tryVerify(() => top.sub && top.sub.items.length === 2)
            o.aChildren = []
            tryCompare(top, "sub", null)
            compare(top.openIndex, -1)
            compare(panelsOf(o).length, 1)
        }

        function shownInOverlay() {
            let n = 0
            for (let i = 0; i < Overlay.overlay.children.length; ++i)
                n += Overlay.overlay.children[i].visible ? 1 : 0
            return n
        }
        function test_ownerDestroyedWhileOpenLeavesNoPanel() {
            const before = shownInOverlay()
            const o = make()
            const top = open(o)
            clickRow(top, rowB)
            verify(top.sub)
            compare(shownInOverlay(), before + 1)
            const layer = o.popover.openLayer
            o.destroy()
            tryVerify(() => shownInOverlay() === before)
            // Gone for good, not only hidden.
            tryVerify(() => { for (let i = 0; i < Overlay.overlay.children.length; ++i)
                                  if (Overlay.overlay.children[i] === layer) return false
                              return true })
        }
    }
}
