import QtQuick
import QtQuick.Controls.Basic
import Sonavell

Column {
    id: root

    readonly property color accent: AppState.displayedAccent

    topPadding: 10
    bottomPadding: 10
    spacing: 6

    SettingsToggleRow {
        objectName: "crossfadeToggle"
        width: root.width
        label: "CROSSFADE"
        description: "Smoothly transition between tracks by fading out the current one."
        value: AudioService.crossfadeEnabled
        onChanged: (value) => AudioService.setCrossfadeEnabled(value)
    }
    Item {
        visible: AudioService.crossfadeEnabled
        width: root.width
        height: visible ? 24 : 0

        Slider {
            id: slider
            objectName: "crossfadeSlider"
            x: -8
            width: parent.width - valueBox.width
            anchors.verticalCenter: parent.verticalCenter
            from: 1
            to: 10
            stepSize: 1
            snapMode: Slider.SnapAlways
            focusPolicy: Qt.NoFocus
            value: AudioService.crossfadeDurationMs / 1000
            // Every whole second passed during a drag is applied and stored.
            onMoved: AudioService.setCrossfadeDurationMs(value * 1000)

            background: Item {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - 1.5
                width: slider.availableWidth
                height: 3
                Rectangle { anchors.fill: parent; color: Kit.alpha(root.accent, 40) }
                Rectangle { width: slider.visualPosition * parent.width; height: parent.height; color: root.accent }
            }
            handle: Item {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - 10)
                y: slider.topPadding + slider.availableHeight / 2 - 5
                width: 10
                height: 10
                Rectangle {
                    anchors.centerIn: parent
                    visible: slider.pressed
                    width: 24; height: 24; radius: 12
                    color: Kit.alpha(root.accent, 30)
                }
                Rectangle { anchors.fill: parent; radius: 5; color: root.accent }
            }
        }
        KitText {
            id: valueBox
            objectName: "crossfadeValue"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 26
            text: Math.round(slider.value) + "s"
            font.pixelSize: 12
        }
    }
}
