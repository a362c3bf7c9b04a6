import QtQuick
import QtTest
import Sonavell

// The accent and analyzer-type menus build their items from these lists and
// hand an item's value straight to the setter: each value must round-trip.
TestCase {
    name: "MenuChoices"

    property int accentBefore
    property bool dynamicBefore
    property int spectrumBefore

    function initTestCase() {
        accentBefore = AppState.accentColor
        dynamicBefore = AppState.dynamicAccent
        spectrumBefore = AppState.contentSpectrumType
    }

    function cleanupTestCase() {
        AppState.setAccentColor(accentBefore)
        if (dynamicBefore)
            AppState.setDynamicAccent()
        AppState.setContentSpectrumType(spectrumBefore)
    }

    function test_accentPresetsDriveTheSetter() {
        const presets = AppState.accentPresets
        verify(presets.length > 0)
        for (let i = 0; i < presets.length; ++i) {
            const preset = presets[i]
            verify(preset.label.length > 0, "label of item " + i)
            verify(preset.color.a === 1, "opaque colour for " + preset.label)
            AppState.setAccentColor(preset.value)
            compare(AppState.accentColor, preset.value, preset.label)
            compare(AppState.dynamicAccent, false)
        }
        // The drop-down's shown value finds its item again by the stored value.
        const shown = presets.findIndex(p => p.value === AppState.accentColor)
        compare(shown, presets.length - 1)
    }

    function test_spectrumTypesDriveTheSetter() {
        const types = AppState.spectrumTypes
        verify(types.length > 0)
        for (let i = 0; i < types.length; ++i) {
            AppState.setContentSpectrumType(types[i].value)
            compare(AppState.contentSpectrumType, types[i].value, types[i].label)
        }
    }

    // Screens label their own spectrum choices (the popover's rows) with the
    // same texts the settings list carries.
    function test_spectrumLabelsFromQml() {
        const types = AppState.spectrumTypes
        for (let i = 0; i < types.length; ++i)
            compare(EnumLabels.spectrumLabel(types[i].value), types[i].label)
        compare(EnumLabels.spectrumLabel(2), "Bars")
        compare(EnumLabels.spectrumLabel(-1), "")
        compare(EnumLabels.spectrumLabel(types.length), "")
    }
}
