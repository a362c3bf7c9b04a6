import QtQuick
import QtTest
import Sonavell

Item {
    id: top
    width: 800
    height: 200

    readonly property string title: "ab".repeat(24) + " Nocturne in E flat"

    // Measures a text the way the ticker lays it out.
    Text {
        id: probe
        visible: false
        font: Qt.font({ family: AppTheme.baseFont, pixelSize: 11 })
        textFormat: Text.PlainText
    }

    Component {
        id: ticker
        ZTickerText {}
    }

    TestCase {
        name: "ZTickerText"
        when: windowShown

        function widthOf(text) {
            probe.text = text
            return probe.implicitWidth
        }

        function motion(t) { return findChild(t, "motion") }

        // A ticker one pixel too narrow for its text.
        function tight(text) {
            return createTemporaryObject(ticker, top, { text: text, width: widthOf(text) - 1 })
        }

        function test_fittingTextIsNeverAnimated() {
            const t = createTemporaryObject(ticker, top, { text: top.title, width: widthOf(top.title) })
            const m = motion(t)
            wait(2500)
            compare(m.form, TickerMotion.Plain)
            compare(m.animating, false)
            compare(m.offset, 0)
            compare(findChild(t, "lead").elide, Text.ElideNone)
            compare(findChild(t, "follower").visible, false)
        }

        function test_tooWideScrollsAfterTwoSeconds() {
            const w = widthOf(top.title)
            const t = tight(top.title)
            const m = motion(t)
            // The scrolling form as soon as it is configured, standing still.
            tryCompare(m, "form", TickerMotion.Marquee, 1000)
            compare(findChild(t, "follower").visible, true)
            compare(findChild(t, "follower").x, w + 60)
            compare(m.distance, w + 60)
            compare(m.durationMs, Math.round((w + 60) / 45 * 1000))
            compare(t.height, findChild(t, "lead").implicitHeight)
            wait(1000)
            compare(m.offset, 0)
            tryVerify(() => m.offset > 0, 3000)
            // Moved by the transform of the row, not by its position.
            const strip = findChild(t, "strip")
            compare(strip.x, 0)
            tryVerify(() => strip.transform[0].x < -1, 2000)
        }

        function test_newTextOfEqualWidthRestarts() {
            const other = "ba".repeat(24) + " Nocturne in E flat"
            verify(Math.abs(widthOf(other) - widthOf(top.title)) < 2)
            const t = tight(top.title)
            const m = motion(t)
            tryVerify(() => m.offset > 0, 3000)
            t.text = other
            compare(m.offset, 0)
            wait(1000)
            compare(m.offset, 0)
            tryVerify(() => m.offset > 0, 3000)
        }

        function test_styleChangesKeepTheRun_data() {
            return [
                { tag: "colour", change: (t) => { t.color = "red" } },
                // About 1 px over the whole text: under the 2-px threshold.
                { tag: "re-measure under 2 px", change: (t) => { t.font.letterSpacing = 0.02 } },
            ]
        }
        function test_styleChangesKeepTheRun(data) {
            const t = tight(top.title)
            const m = motion(t)
            const lead = findChild(t, "lead")
            tryVerify(() => m.offset > 20, 3500)
            const before = lead.implicitWidth
            const duration = m.durationMs
            const offset = m.offset
            data.change(t)
            verify(Math.abs(lead.implicitWidth - before) < 2)
            wait(100)
            compare(m.durationMs, duration)
            verify(m.offset > offset || m.offset < offset - 100, "the run went on")
            compare(m.form, TickerMotion.Marquee)
        }

        function test_widthChangeNeverRestartsTheWait() {
            const w = widthOf(top.title)
            const t = tight(top.title)
            const m = motion(t)
            tryCompare(m, "form", TickerMotion.Marquee, 1000)
            wait(1000)
            // Fits for a moment, then too narrow again: still started at 2 s.
            t.width = w + 20
            compare(m.form, TickerMotion.Plain)
            wait(100)
            t.width = w - 30
            compare(m.form, TickerMotion.Marquee)
            // Started from the first configuration: about 0.9 s after the
            // change, where a restarted wait would take 2 s.
            tryVerify(() => m.offset > 0, 1400)
        }

        function test_pausesWhileFittingOrHidden_data() {
            return [
                { tag: "fits", pause: (t) => { t.width = 2000 }, resume: (t, w) => { t.width = w - 1 } },
                { tag: "hidden", pause: (t) => { t.visible = false }, resume: (t) => { t.visible = true } },
            ]
        }
        function test_pausesWhileFittingOrHidden(data) {
            const w = widthOf(top.title)
            const t = tight(top.title)
            const m = motion(t)
            tryVerify(() => m.offset > 0, 3000)
            data.pause(t)
            compare(m.animating, false)
            const held = m.offset
            wait(300)
            compare(m.offset, held)
            data.resume(t, w)
            compare(m.animating, true)
            tryVerify(() => m.offset > held, 2000)
        }
    }
}
