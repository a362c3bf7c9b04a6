import QtQuick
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

        // The colour a part draws: its colour with the opacity it carries as
        // alpha; a hidden part draws nothing.
        function drawn(item, colour) {
            if (!item.visible || item.opacity === 0)
                return "transparent"
            return Kit.alpha(colour, Math.round(colour.a * item.opacity * 255)).toString()
        }
        // The colour a named part of a control draws.
        function look(control, name) {
            const item = part(control, name)
            return drawn(item, name === "border" ? item.border.color : item.color)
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
            const icon = part(control, "icon")
            const label = part(control, "label")
            const spinner = part(control, "spinner")
            compare(control.height, data.variant.height)
            compare(icon.visible, data.icon > 0)
            compare(label.visible, data.font > 0)
            compare(spinner.visible, data.spinner > 0)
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
            const shown = data.spinner > 0 ? spinner : data.icon > 0 ? icon : label
            const left = shown.mapToItem(control, 0, 0).x
            verify(Math.abs(left - (control.width - content) / 2) <= 1, "centred at " + left)
            if (data.icon > 0 && data.font > 0)
                compare(label.x - (icon.x + icon.width), 6)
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
            const background = part(control, "background")
            compare(drawn(background, background.color), expected(data.background), "background")
            const frame = part(control, "border")
            compare(drawn(frame, frame.border.color), expected(data.border), "border")
            if (data.border > 0) {
                compare(frame.border.width, 1)
                compare(frame.color, Qt.rgba(0, 0, 0, 0))
                // The fill stays inside the border line.
                compare(background.width, control.width - 2)
            }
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
            verify(Qt.colorEqual(part(free, "icon").color, next.color))
            verify(Qt.colorEqual(part(fixed, "icon").color, page.base))
            compare(fixed.color, page.base)
            AppState.setAccentColor(before)
            if (dynamicBefore)
                AppState.setDynamicAccent()
        }
    }
}
