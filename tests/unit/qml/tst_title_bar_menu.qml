import QtQuick
import QtTest
import Sonavell

// The "More options" rows against the real AppState: each choice keeps the
// menu open, sets its field and, rebuilt, carries the mark; Settings and
// About drive the settings card.
Item {
    id: page
    width: 800
    height: 100

    TitleBarMenu { id: menu }

    Component {
        id: barComponent
        TitleBar { width: 800 }
    }

    TestCase {
        name: "TitleBarMenu"
        when: windowShown

        property var saved

        function initTestCase() {
            saved = {
                mode: AppState.contentVisualizerMode, type: AppState.contentSpectrumType,
                daw: AppState.contentAnalyzerDaw, vu: AppState.contentVuMeterMode,
                wide: AppState.contentVuMeterWide, library: AppState.libraryVisible
            }
        }
        function cleanupTestCase() {
            AppState.setContentVisualizerMode(saved.mode)
            AppState.setContentSpectrumType(saved.type)
            AppState.setContentAnalyzerDaw(saved.daw)
            AppState.setContentVuMeter(saved.vu)
            AppState.setContentVuMeterWide(saved.wide)
            if (AppState.libraryVisible !== saved.library)
                AppState.toggleLibrary()
            AppState.closeSettings()
        }

        function row(rows, path) {
            let list = rows
            let found = null
            for (const label of path) {
                found = list.find(r => r.label === label)
                verify(found, path.join(" > "))
                list = found.children
            }
            return found
        }
        function checkedIn(rows, parent) {
            return row(rows, [parent]).children.filter(r => r.checked).map(r => r.label)
        }

        function test_topLevelRows() {
            const rows = menu.rows(AppState)
            compare(rows.map(r => r.divider ? "-" : r.label),
                    ["Settings", "About Sonavell", "-", "Visualizer", "Analyzer Type", "Analyzer Colors", "VU Meter"])
            compare(rows[0].icon, "assets/icons/titlebar/settings.svg")
            compare(rows[1].icon, "assets/icons/ui/info_outline.svg")
            for (const parent of rows.slice(3)) {
                compare(parent.icon, "", parent.label)
                compare(parent.tap, null, parent.label)
                verify(parent.children.length > 0, parent.label)
            }
            compare(row(rows, ["Analyzer Type"]).children.map(r => r.label),
                    ["Filled Wave", "Glow Curve", "Bars", "Peak Hold", "Dots", "Oscilloscope", "Waterfall"])
            compare(row(rows, ["VU Meter"]).children.map(r => r.divider ? "-" : r.label),
                    ["Off", "Themed", "DAW", "-", "Narrow", "Wide"])
        }

        function test_choices_data() {
            return [
                { tag: "Analyzers", path: ["Visualizer", "Analyzers"], read: () => AppState.contentVisualizerMode,
                  want: Enums.ContentVisualizerMode.analyzers },
                { tag: "Analyzers + Artwork", path: ["Visualizer", "Analyzers + Artwork"],
                  read: () => AppState.contentVisualizerMode, want: Enums.ContentVisualizerMode.analyzersArtwork },
                { tag: "Artwork", path: ["Visualizer", "Artwork"], read: () => AppState.contentVisualizerMode,
                  want: Enums.ContentVisualizerMode.artwork },
                { tag: "Bars", path: ["Analyzer Type", "Bars"], read: () => AppState.contentSpectrumType,
                  want: Enums.SpectrumType.bars },
                { tag: "Waterfall", path: ["Analyzer Type", "Waterfall"], read: () => AppState.contentSpectrumType,
                  want: Enums.SpectrumType.waterfall },
                { tag: "Filled Wave", path: ["Analyzer Type", "Filled Wave"],
                  read: () => AppState.contentSpectrumType, want: Enums.SpectrumType.filledWave },
                { tag: "Colors DAW", path: ["Analyzer Colors", "DAW"], read: () => AppState.contentAnalyzerDaw,
                  want: true },
                { tag: "Colors Themed", path: ["Analyzer Colors", "Themed"], read: () => AppState.contentAnalyzerDaw,
                  want: false },
                { tag: "VU Off", path: ["VU Meter", "Off"], read: () => AppState.contentVuMeterMode,
                  want: Enums.ContentVuMeterMode.off },
                { tag: "VU DAW", path: ["VU Meter", "DAW"], read: () => AppState.contentVuMeterMode,
                  want: Enums.ContentVuMeterMode.daw },
                { tag: "VU Themed", path: ["VU Meter", "Themed"], read: () => AppState.contentVuMeterMode,
                  want: Enums.ContentVuMeterMode.themed },
                { tag: "Wide", path: ["VU Meter", "Wide"], read: () => AppState.contentVuMeterWide, want: true },
                { tag: "Narrow", path: ["VU Meter", "Narrow"], read: () => AppState.contentVuMeterWide, want: false }
            ]
        }
        function test_choices(data) {
            const chosen = row(menu.rows(AppState), data.path)
            verify(chosen.keepOpen)
            chosen.tap()
            compare(data.read(), data.want)
            // Rebuilt from the new state, the mark sits on the chosen row only
            // among the rows that read the same field.
            const after = menu.rows(AppState)
            verify(row(after, data.path).checked)
            const group = data.path[0] === "VU Meter"
                ? (data.tag === "Wide" || data.tag === "Narrow" ? ["Narrow", "Wide"] : ["Off", "Themed", "DAW"])
                : null
            let marked = checkedIn(after, data.path[0])
            if (group)
                marked = marked.filter(l => group.includes(l))
            compare(marked, [data.path[1]])
        }

        function test_settingsAndAbout() {
            AppState.closeSettings()
            const settings = () => row(menu.rows(AppState), ["Settings"])
            const about = () => row(menu.rows(AppState), ["About Sonavell"])
            verify(!settings().keepOpen)
            verify(!about().keepOpen)
            settings().tap()
            verify(AppState.settingsOpen)
            compare(AppState.settingsTab, Enums.SettingsTab.general)
            // About while the card is open on the general tab switches tabs.
            about().tap()
            verify(AppState.settingsOpen)
            compare(AppState.settingsTab, Enums.SettingsTab.about)
            // Settings while open closes the card.
            settings().tap()
            verify(!AppState.settingsOpen)
            about().tap()
            verify(AppState.settingsOpen)
            compare(AppState.settingsTab, Enums.SettingsTab.about)
            AppState.closeSettings()
        }

        // A click on "More options" opens the menu; its Settings row opens
        // the card and closes the menu; the dividers draw as dividers.
        function test_moreOptionsOpensTheMenu() {
            AppState.closeSettings()
            const bar = createTemporaryObject(barComponent, page)
            const more = findChild(bar, "moreButton")
            verify(more)
            compare(more.width, 30)
            mouseClick(more)
            tryVerify(() => more.opened)
            const layer = more.openLayer
            const rows = []
            const walk = (item) => {
                if (item.rowIndex !== undefined && item.panel !== undefined && item.item)
                    rows.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(layer)
            compare(rows.map(r => r.divider ? "-" : r.item.label),
                    ["Settings", "About Sonavell", "-", "Visualizer", "Analyzer Type", "Analyzer Colors", "VU Meter"])
            // The pointer travels from the button to the row, as a hand
            // would, once the panel has settled where it opens.
            mouseMove(page, 10, 90)
            tryVerify(() => { mouseMove(rows[0]); return rows[0].hovered })
            mouseClick(rows[0])
            verify(AppState.settingsOpen)
            compare(AppState.settingsTab, Enums.SettingsTab.general)
            tryVerify(() => !more.opened)
            AppState.closeSettings()
        }

        // The toggles' assets follow AppState; a click flips the flag.
        function test_libraryAndQueueToggles() {
            const bar = createTemporaryObject(barComponent, page)
            const library = findChild(bar, "libraryButton")
            const queue = findChild(bar, "queueButton")
            verify(library && queue)
            compare(library.tooltip, "Toggle library")
            compare(queue.tooltip, "Toggle queue")
            compare(findChild(bar, "moreButton").tooltip, "More options")
            const before = AppState.libraryVisible
            compare(library.asset, before ? "assets/icons/titlebar/library_opened.svg"
                                          : "assets/icons/titlebar/library_closed.svg")
            mouseClick(library)
            compare(AppState.libraryVisible, !before)
            compare(library.asset, !before ? "assets/icons/titlebar/library_opened.svg"
                                           : "assets/icons/titlebar/library_closed.svg")
            const queueBefore = AppState.queueVisible
            mouseClick(queue)
            compare(AppState.queueVisible, !queueBefore)
            compare(queue.asset, !queueBefore ? "assets/icons/titlebar/sidebar_opened.svg"
                                              : "assets/icons/titlebar/sidebar_closed.svg")
            mouseClick(queue)
            compare(AppState.queueVisible, queueBefore)
            // The symbols are 48-px drawings; the bar shows them at 18.
            compare(findChild(library, "icon").size, 18)
        }
    }

    Component {
        id: hoverButton
        HoverIconButton { x: 300; y: 20; icon: "close"; size: 20; color: "#808080"; hoverColor: "#ff0000" }
    }
    SignalSpy {
        id: pressedSpy
        signalName: "pressed"
    }

    TestCase {
        name: "HoverIconButton"
        when: windowShown

        function test_hoverAndPress() {
            const b = createTemporaryObject(hoverButton, page)
            const icon = findChild(b, "icon")
            compare(b.width, 20)
            compare(icon.source, "assets/icons/glyphs/close.svg")
            compare(icon.size, 20)
            mouseMove(page, 0, 0)
            compare(icon.color, Qt.rgba(0x80 / 255, 0x80 / 255, 0x80 / 255, 1))
            mouseMove(b, 10, 10)
            tryCompare(b, "_hovered", true)
            compare(icon.color, Qt.rgba(1, 0, 0, 200 / 255))
            pressedSpy.target = b
            pressedSpy.clear()
            mouseClick(b)
            compare(pressedSpy.count, 1)
            verify(!b.activeFocus)
        }
    }
}
