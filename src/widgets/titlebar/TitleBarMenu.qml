import QtQuick
import Sonavell

// The rows of the title bar's "More options" menu for a given state: a pure
// function of `state` (AppState, or any object with its fields and setters),
// so the marks follow whatever the state says when the menu is rebuilt.
// A row is { label, icon, checked, keepOpen, divider, children, tap }; a
// submenu parent has children and neither icon nor tap.
QtObject {
    function rows(state) {
        function divider() {
            return { divider: true, isDivider: true }
        }
        function choice(label, checked, tap) {
            return { label: label, icon: "", checked: checked, keepOpen: true, divider: false,
                     children: [], tap: tap }
        }
        function submenu(label, children) {
            return { label: label, icon: "", checked: false, keepOpen: false, divider: false,
                     children: children, tap: null }
        }

        const spectrum = []
        const types = state.spectrumTypes
        for (let i = 0; i < types.length; ++i) {
            const value = types[i].value
            spectrum.push(choice(types[i].label, state.contentSpectrumType === value,
                                 () => state.setContentSpectrumType(value)))
        }

        return [
            { label: "Settings", icon: "assets/icons/titlebar/settings.svg", checked: false, keepOpen: false,
              divider: false, children: [],
              tap: () => state.settingsOpen ? state.closeSettings() : state.openSettings(Enums.SettingsTab.general) },
            { label: "About Sonavell", icon: "assets/icons/ui/info_outline.svg", checked: false, keepOpen: false,
              divider: false, children: [],
              tap: () => state.openSettings(Enums.SettingsTab.about) },
            divider(),
            submenu("Visualizer", [
                choice("Analyzers", state.contentVisualizerMode === Enums.ContentVisualizerMode.analyzers,
                       () => state.setContentVisualizerMode(Enums.ContentVisualizerMode.analyzers)),
                choice("Analyzers + Artwork", state.contentVisualizerMode === Enums.ContentVisualizerMode.analyzersArtwork,
                       () => state.setContentVisualizerMode(Enums.ContentVisualizerMode.analyzersArtwork)),
                choice("Artwork", state.contentVisualizerMode === Enums.ContentVisualizerMode.artwork,
                       () => state.setContentVisualizerMode(Enums.ContentVisualizerMode.artwork))
            ]),
            submenu("Analyzer Type", spectrum),
            submenu("Analyzer Colors", [
                choice("Themed", !state.contentAnalyzerDaw, () => state.setContentAnalyzerDaw(false)),
                choice("DAW", state.contentAnalyzerDaw, () => state.setContentAnalyzerDaw(true))
            ]),
            submenu("VU Meter", [
                choice("Off", state.contentVuMeterMode === Enums.ContentVuMeterMode.off, () => state.setContentVuMeter(Enums.ContentVuMeterMode.off)),
                choice("Themed", state.contentVuMeterMode === Enums.ContentVuMeterMode.themed,
                       () => state.setContentVuMeter(Enums.ContentVuMeterMode.themed)),
                choice("DAW", state.contentVuMeterMode === Enums.ContentVuMeterMode.daw, () => state.setContentVuMeter(Enums.ContentVuMeterMode.daw)),
                divider(),
                choice("Narrow", !state.contentVuMeterWide, () => state.setContentVuMeterWide(false)),
                choice("Wide", state.contentVuMeterWide, () => state.setContentVuMeterWide(true))
            ])
        ]
    }
}
