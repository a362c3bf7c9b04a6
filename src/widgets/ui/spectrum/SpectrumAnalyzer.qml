import QtQuick
import Sonavell

// The live spectrum analyzer. The state advances once per display frame
// while shown and not settled; a settled picture costs no frames at all.
SpectrumAnalyzerItem {
    id: root

    // Shown on hover of the interactive (info bar) analyzer while it can be
    // seen.
    readonly property string tooltip: takesPointer ? "Click to cycle through visualizers" : ""

    Loader {
        anchors.fill: parent
        z: 10000
        active: root.tooltip !== ""
        sourceComponent: ZTooltip { message: root.tooltip }
    }
}
