import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

Item {
    id: top
    width: 600
    height: 400

    // A kit-like control: `disabled` switches its own handling off, never
    // Item.enabled; its press handling lies below the tooltip.
    Component {
        id: control
        Rectangle {
            property bool disabled: false
            property int presses: 0
            property alias tip: tip
            width: 40
            height: 20
            color: "steelblue"
            property alias hovered: area.containsMouse
            MouseArea {
                id: area
                anchors.fill: parent
                enabled: !parent.disabled
                hoverEnabled: true
                onPressed: parent.presses++
            }
            ZTooltip {
                id: tip
                message: "Shuffle the queue"
            }
        }
    }

    // Hidden states: what the pointer meets is a control that cannot be
    // seen or lies under something else. `target` is the control, `taps`
    // counts what its own click would do, `under` the clicks that reach the
    // area beneath it.
    Component {
        id: idleAnalyzer
        Item {
            property int under: 0
            readonly property int taps: analyzer.type === Enums.SpectrumType.bars ? 0 : 1
            readonly property Item target: analyzer
            width: 120; height: 40
            MouseArea { anchors.fill: parent; onClicked: parent.under++ }
            // The info bar's while nothing plays: faded out, still interactive.
            SpectrumAnalyzer { id: analyzer; anchors.fill: parent; interactive: true; opacity: 0; type: Enums.SpectrumType.bars }
        }
    }
    Component {
        id: fadedAnalyzer
        Item {
            property int under: 0
            readonly property int taps: analyzer.type === Enums.SpectrumType.bars ? 0 : 1
            readonly property Item target: analyzer
            width: 120; height: 40
            MouseArea { anchors.fill: parent; onClicked: parent.under++ }
            Item {
                anchors.fill: parent
                opacity: 0
                SpectrumAnalyzer { id: analyzer; anchors.fill: parent; interactive: true; type: Enums.SpectrumType.bars }
            }
        }
    }
    Component {
        id: coveredButton
        Item {
            property int under: 0
            property int taps: 0
            readonly property Item target: button
            width: 120; height: 40
            ZButton { id: button; label: "SHUFFLE"; tooltip: "Shuffle the queue"; onTap: parent.taps++ }
            // An open dialog's barrier over it.
            DialogLayer { id: layer; anchors.fill: parent }
            Component { id: dialog; Item { width: 10; height: 10 } }
            function prepare() { return DialogHost.open(dialog, {}, layer) }
            Component.onDestruction: {
                while (DialogHost.depth > 0)
                    DialogHost.close(DialogHost.top)
            }
        }
    }

    TestCase {
        name: "HiddenStates"
        when: windowShown

        function shown() {
            const overlay = top.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i)
                if (overlay.children[i].objectName === "tooltipPresenter" && overlay.children[i].visible)
                    return true
            return false
        }

        function test_noTooltipAndNoClick_data() {
            return [
                { tag: "idle analyzer", component: idleAnalyzer, passesThrough: true },
                { tag: "analyzer in a faded-out parent", component: fadedAnalyzer, passesThrough: true },
                { tag: "button under a dialog barrier", component: coveredButton, passesThrough: false },
            ]
        }
        function test_noTooltipAndNoClick(data) {
            mouseMove(top, 590, 390)
            const c = createTemporaryObject(data.component, top, { x: 200, y: 200 })
            verify(c)
            if (c.prepare)
                verify(c.prepare(), "the dialog opens")
            const t = c.target
            mouseMove(t, t.width / 2, t.height / 2)
            // Longer than the tooltip's 400-ms wait.
            wait(700)
            verify(!shown(), "no tooltip")
            compare(c.taps, 0, "nothing before the click")
            mouseClick(t, t.width / 2, t.height / 2)
            compare(c.taps, 0, "no click effect")
            compare(c.under, data.passesThrough ? 1 : 0, "the click goes to what lies beneath")
        }
    }

    TestCase {
        name: "ZTooltip"
        when: windowShown

        function presenter() {
            const overlay = top.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i)
                if (overlay.children[i].objectName === "tooltipPresenter")
                    return overlay.children[i]
            return null
        }

        function shown() {
            const p = presenter()
            return p !== null && p.visible
        }

        function init() {
            mouseMove(top, 590, 390)
            tryVerify(() => !shown())
        }

        function hoverOver(item) {
            mouseMove(item, item.width / 2, item.height / 2)
        }

        function test_waitsBeforeShowing() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            wait(250)
            verify(!shown())
            tryVerify(shown, 350)
            compare(presenter().message, "Shuffle the queue")
        }

        function test_look() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            tryVerify(shown, 1000)
            const p = presenter()
            compare(p.color, AppTheme.panel)
            compare(p.border.width, 1)
            compare(p.border.color, AppTheme.panelBorder)
            compare(p.radius, 0)
            const label = p.children[0]
            compare(label.font.pixelSize, 11)
            compare(label.font.family, AppTheme.baseFont)
            compare(label.color, AppTheme.panelText)
            compare(label.x, 6)
            compare(label.y, 3)
            compare(p.width, Math.ceil(label.implicitWidth) + 12)
            compare(p.height, Math.ceil(label.implicitHeight) + 6)
        }

        // Placement relative to a 40 x 20 control; "above" is where there
        // is room, the window edges keep 8 px.
        function test_placement_data() {
            return [
                { tag: "room above", x: 280, y: 200, above: true, centred: true },
                { tag: "top edge", x: 280, y: 4, above: false, centred: true },
                { tag: "right edge", x: 570, y: 200, above: true, centred: false },
                { tag: "left edge", x: 0, y: 200, above: true, centred: false },
            ]
        }
        function test_placement(data) {
            const c = createTemporaryObject(control, top, { x: data.x, y: data.y })
            hoverOver(c)
            tryVerify(shown, 1000)
            const p = presenter()
            const spot = p.mapToItem(top, 0, 0)
            if (data.above)
                compare(spot.y + p.height, c.y - 4)
            else
                compare(spot.y, c.y + c.height + 4)
            verify(spot.x >= 8)
            verify(spot.x + p.width <= top.width - 8)
            if (data.centred)
                verify(Math.abs(spot.x + p.width / 2 - (c.x + c.width / 2)) <= 1)
            else if (data.x > 300)
                compare(spot.x + p.width, top.width - 8)
            else
                compare(spot.x, 8)
        }

        function test_showsOnDisabledControl() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200, disabled: true })
            hoverOver(c)
            tryVerify(shown, 1000)
            mousePress(c, 5, 5)
            compare(c.presses, 0)
            verify(!shown())
            mouseRelease(c, 5, 5)
        }

        function test_hidesOnPressAndStaysHidden() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            tryVerify(shown, 1000)
            mousePress(c, 5, 5)
            verify(!shown())
            // The control still gets its press and its hover.
            compare(c.presses, 1)
            verify(c.hovered)
            mouseRelease(c, 5, 5)
            mouseMove(c, 6, 6)
            wait(600)
            verify(!shown())
        }

        function test_hidesOnLeave() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            tryVerify(shown, 1000)
            mouseMove(top, 10, 10)
            verify(!shown())
        }

        function test_leaveBeforeTheWaitShowsNothing() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            wait(200)
            mouseMove(top, 10, 10)
            wait(400)
            verify(!shown())
        }

        function test_onePresenterForTheWindow() {
            const a = createTemporaryObject(control, top, { x: 100, y: 200 })
            const b = createTemporaryObject(control, top, { x: 300, y: 200 })
            b.tip.message = "Repeat"
            hoverOver(a)
            tryVerify(shown, 1000)
            hoverOver(b)
            tryVerify(() => shown() && presenter().message === "Repeat", 1000)
            let count = 0
            const overlay = top.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i)
                if (overlay.children[i].objectName === "tooltipPresenter")
                    count++
            compare(count, 1)
        }

        function test_destroyedControlTakesItsTipAlong() {
            const c = createTemporaryObject(control, top, { x: 200, y: 200 })
            hoverOver(c)
            tryVerify(shown, 1000)
            c.destroy()
            tryVerify(() => !shown())
        }
    }
}
