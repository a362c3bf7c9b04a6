import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// The kit's buttons read from their drawn parts: sizes per variant and form,
// the colour table per state, clicks, hover and keyboard traversal.
Item {
    id: page
    width: 600
    height: 400

    readonly property color base: "#3d8bff"

    Component {
        id: button
        ZButton { color: page.base }
    }
    Component {
        id: toggle
        ZToggleButton { color: page.base }
    }
    Component {
        id: freeButton
        ZButton { icon: "close" }
    }
    Component {
        id: tabRow
        Column {
            property alias first: first
            property alias second: second
            TextInput { id: first; width: 80; height: 20; activeFocusOnTab: true; text: "a" }
            ZButton { label: "OK"; color: page.base }
            ZToggleButton { svgAsset: "assets/icons/ui/check.svg"; color: page.base }
            ZButton { icon: "close"; color: page.base }
            TextInput { id: second; width: 80; height: 20; activeFocusOnTab: true; text: "b" }
        }
    }
    SignalSpy {
        id: taps
        signalName: "tap"
    }

    TestCase {
        name: "Buttons"
        when: windowShown

        function part(control, name) {
            const item = findChild(control, name)
            verify(item, name)
            return item
        }
        // A part the button shows; parts it does not show may not exist.
        function shown(control, name) {
            const item = findChild(control, name)
            return item !== null && item.visible
        }

        // The colour a part draws: its colour with the opacity it carries as
        // alpha; a hidden part draws nothing.
        function drawn(item, colour) {
            if (!item.visible || item.opacity === 0)
                return "transparent"
            return Kit.alpha(colour, Math.round(colour.a * item.opacity * 255)).toString()
        }
        // A colour the button draws itself (fill, border).
        function own(colour) {
            return colour.a === 0 ? "transparent" : colour.toString()
        }
        // The colour a named part of a control draws.
        function look(control, name) {
            if (name === "background")
                return own(control.backgroundColor)
            if (name === "border")
                return own(control.borderColor)
            const item = part(control, name)
            return drawn(item, item.color)
        }
        function expected(alpha) {
            return alpha === 0 ? "transparent" : Kit.alpha(page.base, alpha).toString()
        }

        function hover(control) {
            mouseMove(control, control.width / 2, control.height / 2)
        }
        function leave() {
            mouseMove(page, page.width - 2, page.height - 2)
        }

        function cleanup() {
            leave()
            taps.clear()
        }

        // icon, font and spinner: 0 where the form shows none.
        function test_variantTable_data() {
            const rows = []
            const v = [
                { name: "compact", value: ButtonVariant.compact, height: 22, icon: 12, font: 11 },
                { name: "defaultVariant", value: ButtonVariant.defaultVariant, height: 28, icon: 14, font: 12 },
                { name: "medium", value: ButtonVariant.medium, height: 32, icon: 18, font: 12 },
                { name: "large", value: ButtonVariant.large, height: 44, icon: 30, font: 12 },
                { name: "ghost", value: ButtonVariant.ghost, height: 22, icon: 18, font: 11 },
            ]
            for (const variant of v) {
                rows.push({ tag: variant.name + " icon only", variant: variant, props: { icon: "close" },
                            square: true, icon: variant.icon, font: 0, spinner: 0 })
                rows.push({ tag: variant.name + " svg only", variant: variant,
                            props: { svgAsset: "assets/icons/ui/check.svg" },
                            square: true, icon: variant.icon, font: 0, spinner: 0 })
                rows.push({ tag: variant.name + " label", variant: variant, props: { label: "Apply" },
                            square: false, icon: 0, font: variant.font, spinner: 0 })
                rows.push({ tag: variant.name + " icon and label", variant: variant,
                            props: { icon: "close", label: "Apply" },
                            square: false, icon: variant.icon, font: variant.font, spinner: 0 })
                rows.push({ tag: variant.name + " loading label", variant: variant,
                            props: { label: "Apply", loading: true },
                            square: false, icon: 0, font: 0, spinner: variant.icon / 2 })
                rows.push({ tag: variant.name + " loading icon", variant: variant,
                            props: { icon: "close", loading: true },
                            square: true, icon: 0, font: 0, spinner: variant.icon / 2 })
            }
            return rows
        }
        function test_variantTable(data) {
            const props = Object.assign({ variant: data.variant.value }, data.props)
            const control = createTemporaryObject(button, page, props)
            compare(control.height, data.variant.height)
            compare(shown(control, "icon"), data.icon > 0)
            compare(shown(control, "label"), data.font > 0)
            compare(shown(control, "spinner"), data.spinner > 0)
            const icon = findChild(control, "icon")
            const label = findChild(control, "label")
            const spinner = findChild(control, "spinner")
            if (data.icon > 0) {
                compare(icon.size, data.icon)
                compare(icon.width, data.icon)
                compare(icon.height, data.icon)
            }
            if (data.font > 0) {
                compare(label.font.pixelSize, data.font)
                compare(label.font.weight, Font.DemiBold)
                compare(label.font.family, AppTheme.baseFont)
            }
            if (data.spinner > 0) {
                compare(spinner.size, data.spinner)
                compare(spinner.stroke, 2)
            }
            let content = 0
            if (data.spinner > 0)
                content = data.spinner
            else
                content = (data.icon > 0 ? data.icon : 0) + (data.icon > 0 && data.font > 0 ? 6 : 0)
                        + (data.font > 0 ? label.implicitWidth : 0)
            compare(control.width, data.square ? data.variant.height : content + 20)
            // The content is centred in the box.
            const shownPart = data.spinner > 0 ? spinner : data.icon > 0 ? icon : label
            const left = shownPart.mapToItem(control, 0, 0).x
            verify(Math.abs(left - (control.width - content) / 2) <= 1, "centred at " + left)
            if (data.icon > 0 && data.font > 0)
                compare(label.x - (icon.x + icon.width), 6)
        }

        // A button carries only the items of what it shows: a page of plain
        // buttons makes no text, spinner or hover-text items.
        function test_partsMadeOnlyWhenShown_data() {
            return [
                { tag: "icon", props: { icon: "close" }, parts: ["icon"] },
                { tag: "svg", props: { svgAsset: "assets/icons/ui/check.svg" }, parts: ["icon"] },
                { tag: "label", props: { label: "Apply" }, parts: ["label"] },
                { tag: "icon and label", props: { icon: "close", label: "Apply" }, parts: ["icon", "label"] },
                { tag: "loading label", props: { label: "Apply", loading: true }, parts: ["spinner"] },
                // The hover text's item comes with the first hover.
                { tag: "icon with hover text", props: { icon: "close", tooltip: "Close" }, parts: ["icon"] },
                { tag: "icon with hover text hovered", props: { icon: "close", tooltip: "Close" }, hover: true,
                  parts: ["icon", "tooltip"] },
                { tag: "empty hover text hovered", props: { icon: "close", tooltip: "" }, hover: true,
                  parts: ["icon"] },
            ]
        }
        function test_partsMadeOnlyWhenShown(data) {
            const control = createTemporaryObject(button, page, data.props)
            if (data.hover)
                hover(control)
            const names = []
            for (let i = 0; i < control.children.length; ++i) {
                const child = control.children[i]
                names.push(child.objectName !== "" ? child.objectName
                           : child.message !== undefined ? "tooltip" : String(child))
            }
            compare(names.sort(), data.parts.slice().sort())
        }

        // What was made once stays: the label comes back after the spinner.
        function test_loadingSwapsContent() {
            const control = createTemporaryObject(button, page, { label: "Apply" })
            const label = part(control, "label")
            control.loading = true
            verify(!label.visible)
            verify(shown(control, "spinner"))
            verify(part(control, "spinner").turning)
            control.loading = false
            verify(label.visible)
            compare(part(control, "label"), label)
            verify(!shown(control, "spinner"))
            verify(!part(control, "spinner").turning)
        }

        // The transport row's large icon button keeps its square while its
        // spinner shows.
        function test_largeIconOnlyIsSquare() {
            const control = createTemporaryObject(button, page,
                { variant: ButtonVariant.large, svgAsset: "assets/icons/controlbar/play_arrow.svg" })
            compare(control.width, 44)
            compare(control.height, 44)
            compare(part(control, "icon").size, 30)
            control.loading = true
            compare(control.width, 44)
            compare(part(control, "spinner").size, 15)
        }

        // alphas: content, background, border (0 = not drawn).
        function test_colourTable_data() {
            const rows = []
            const states = ["enabled", "hovered", "disabled", "disabled hovered"]
            for (const ghost of [false, true]) {
                for (const state of states) {
                    const hot = state === "hovered"
                    const off = state.startsWith("disabled")
                    const plain = {
                        content: hot ? 255 : off ? 80 : 220,
                        background: hot ? 20 : ghost ? 0 : 10,
                        border: ghost ? 0 : 60,
                    }
                    const v = ghost ? "ghost" : "filled"
                    rows.push(Object.assign({ tag: "button " + v + " " + state, component: button,
                                              ghost: ghost, state: state, active: false }, plain))
                    rows.push(Object.assign({ tag: "toggle off " + v + " " + state, component: toggle,
                                              ghost: ghost, state: state, active: false }, plain))
                    rows.push({ tag: "toggle on " + v + " " + state, component: toggle, ghost: ghost,
                                state: state, active: true, content: 255, background: ghost ? 30 : 20,
                                border: ghost ? 0 : 170 })
                }
            }
            return rows
        }
        function test_colourTable(data) {
            const props = {
                variant: data.ghost ? ButtonVariant.ghost : ButtonVariant.defaultVariant,
                svgAsset: "assets/icons/ui/check.svg",
                disabled: data.state.startsWith("disabled"),
            }
            if (data.active)
                props.active = true
            const control = createTemporaryObject(data.component, page, props)
            if (data.state.endsWith("hovered"))
                hover(control)
            const icon = part(control, "icon")
            compare(drawn(icon, icon.color), expected(data.content), "content")
            compare(look(control, "background"), expected(data.background), "background")
            compare(look(control, "border"), expected(data.border), "border")
            // The fill stays inside the border line.
            compare(control.backgroundRect.width, control.width - (data.border > 0 ? 2 : 0))
            compare(control.backgroundRect.height, control.height - (data.border > 0 ? 2 : 0))
        }

        // What reaches the screen: a 1-px border line around a fill that
        // stays inside it, each over the backdrop at its own alpha.
        function test_drawnPixels_data() {
            return [
                { tag: "filled", component: button, props: {}, fill: 10, border: 60 },
                { tag: "ghost", component: button, props: { variant: ButtonVariant.ghost }, fill: 0, border: 0 },
                { tag: "ghost hovered", component: button, props: { variant: ButtonVariant.ghost }, hover: true,
                  fill: 20, border: 0 },
                { tag: "toggle on", component: toggle, props: { active: true }, fill: 20, border: 170 },
                { tag: "toggle on ghost", component: toggle, props: { active: true, variant: ButtonVariant.ghost },
                  fill: 30, border: 0 },
            ]
        }
        function test_drawnPixels(data) {
            const control = createTemporaryObject(data.component, page, Object.assign(
                { x: 100, y: 100, width: 60, svgAsset: "assets/icons/ui/check.svg" }, data.props))
            if (data.hover)
                hover(control)
            waitForRendering(control)
            const image = grabImage(page)
            const backdrop = image.pixel(10, 10)
            function over(alpha) {
                const a = alpha / 255
                return [backdrop.r * (1 - a) + page.base.r * a, backdrop.g * (1 - a) + page.base.g * a,
                        backdrop.b * (1 - a) + page.base.b * a]
            }
            function check(x, y, alpha, what) {
                const p = image.pixel(100 + x, 100 + y)
                const want = over(alpha)
                const got = [p.r, p.g, p.b]
                for (let i = 0; i < 3; ++i)
                    verify(Math.abs(got[i] - want[i]) <= 2 / 255,
                           what + " at " + x + "," + y + ": " + got + " not " + want)
            }
            // Each edge's middle, then just inside it, clear of the icon.
            const w = control.width
            const h = control.height
            for (const [x, y, ix, iy] of [[w / 2, 0, w / 2, 1], [w / 2, h - 1, w / 2, h - 2],
                                          [0, h / 2, 1, h / 2], [w - 1, h / 2, w - 2, h / 2]]) {
                check(x, y, data.border > 0 ? data.border : data.fill, "edge")
                check(ix, iy, data.fill, "inside")
            }
            check(-1, h / 2, 0, "outside")
        }

        // The label and the spinner use the content colour too.
        function test_labelAndSpinnerFollowTheContentColour() {
            const control = createTemporaryObject(button, page, { label: "Save", disabled: true })
            const label = part(control, "label")
            compare(drawn(label, label.color), expected(80))
            control.loading = true
            const spinner = part(control, "spinner")
            compare(drawn(spinner, spinner.color), expected(80))
            control.disabled = false
            hover(control)
            compare(drawn(spinner, spinner.color), expected(255))
        }

        // A caller's translucent colour still gives the table's alphas.
        function test_baseAlphaIsReplaced() {
            const control = createTemporaryObject(button, page, { label: "Save", color: Qt.rgba(0.24, 0.55, 1, 0.5) })
            const label = part(control, "label")
            compare(Math.round(label.color.a * label.opacity * 255), 220)
        }

        function test_clicks_data() {
            return [
                { tag: "enabled", props: {}, taps: 1 },
                { tag: "disabled", props: { disabled: true }, taps: 0 },
                { tag: "loading", props: { loading: true }, taps: 1 },
                { tag: "loading disabled", props: { loading: true, disabled: true }, taps: 0 },
                { tag: "right button", props: {}, button: Qt.RightButton, taps: 0 },
            ]
        }
        function test_clicks(data) {
            const control = createTemporaryObject(button, page, Object.assign({ label: "Go" }, data.props))
            taps.target = control
            mouseClick(control, control.width / 2, control.height / 2, data.button || Qt.LeftButton)
            compare(taps.count, data.taps)
        }

        function tipShown() {
            const overlay = page.Overlay.overlay
            for (let i = 0; i < overlay.children.length; ++i) {
                const child = overlay.children[i]
                if (child.objectName === "tooltipPresenter" && child.visible)
                    return child.message
            }
            return ""
        }

        // The hover text shows on disabled buttons too; a press ends it and
        // still reaches the button below the tooltip's handlers.
        function test_hoverText_data() {
            return [
                { tag: "enabled", disabled: false, taps: 1 },
                { tag: "disabled", disabled: true, taps: 0 },
            ]
        }
        function test_hoverText(data) {
            const control = createTemporaryObject(button, page,
                { x: 200, y: 200, icon: "close", tooltip: "Close the panel", disabled: data.disabled })
            taps.target = control
            tryVerify(() => tipShown() === "", 1000)
            hover(control)
            mouseMove(control, 4, 4)
            tryVerify(() => tipShown() === "Close the panel", 1500, "hover text shown")
            mouseClick(control)
            compare(taps.count, data.taps)
            tryVerify(() => tipShown() === "", 1000)
            // Left and entered again, it shows again; leaving ends it.
            leave()
            hover(control)
            tryVerify(() => tipShown() === "Close the panel", 1500, "hover text shown again")
            leave()
            tryVerify(() => tipShown() === "", 1000)
        }

        // A toggle only reports the tap: the caller owns the state.
        function test_toggleNeverFlipsItself() {
            const control = createTemporaryObject(toggle, page, { label: "A", active: false })
            taps.target = control
            mouseClick(control)
            compare(taps.count, 1)
            compare(control.active, false)
        }

        function test_disabledShowsNoHover() {
            const control = createTemporaryObject(button, page, { label: "Go", disabled: true })
            hover(control)
            compare(control.hovered, false)
            compare(look(control, "background"), expected(10))
        }

        // The hover look follows the pointer, not the enter and leave events
        // seen while enabled.
        function test_hoverFollowsThePointer() {
            const control = createTemporaryObject(button, page, { label: "Go" })
            hover(control)
            compare(control.hovered, true)
            control.disabled = true
            compare(control.hovered, false)
            leave()
            control.disabled = false
            compare(control.hovered, false)
            compare(look(control, "background"), expected(10))
            compare(look(control, "label"), expected(220))

            // The other way round: entered while disabled, enabled in place.
            control.disabled = true
            hover(control)
            control.disabled = false
            compare(control.hovered, true)
        }

        function test_tabSkipsKitButtons() {
            const row = createTemporaryObject(tabRow, page)
            row.first.forceActiveFocus()
            verify(row.first.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(row.second.activeFocus, "Tab reached " + page.Window.activeFocusItem)
        }

        // Buttons without a colour follow the displayed accent; a caller's
        // colour stays.
        function test_accentOnlyReachesButtonsWithoutColour() {
            const presets = AppState.accentPresets
            const before = AppState.accentColor
            const dynamicBefore = AppState.dynamicAccent
            const next = presets.find(p => p.value !== before && !Qt.colorEqual(p.color, page.base))
            const free = createTemporaryObject(freeButton, page)
            const fixed = createTemporaryObject(button, page, { icon: "close" })
            AppState.setAccentColor(next.value)
            tryVerify(() => Qt.colorEqual(AppState.displayedAccent, next.color), 2000)
            verify(Qt.colorEqual(free.color, next.color))
            compare(look(free, "icon"), Kit.alpha(next.color, 220).toString())
            compare(look(fixed, "icon"), expected(220))
            compare(fixed.color, page.base)
            // A colour given later ends the following too.
            free.color = "#ff0000"
            AppState.setAccentColor(before)
            tryVerify(() => !Qt.colorEqual(AppState.displayedAccent, next.color), 2000)
            compare(free.color, Qt.color("#ff0000"))
            compare(look(free, "icon"), Kit.alpha("#ff0000", 220).toString())
            if (dynamicBefore)
                AppState.setDynamicAccent()
        }
    }
}
