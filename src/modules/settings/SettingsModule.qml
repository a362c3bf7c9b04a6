import QtQuick
import Sonavell

// The settings card: header, tabs, the chosen tab's view and DONE. Each tab's
// view is made when its tab is chosen and goes with the next choice.
Rectangle {
    id: root

    readonly property color accent: AppState.displayedAccent

    color: "#1b1b1b"
    border.width: 1
    border.color: Kit.alpha(accent, 60)

    KitShadow {
        anchors.fill: parent
        z: -1
        color: Qt.rgba(0, 0, 0, 120 / 255)
        blur: 40
        spread: 8
    }

    // The card itself is not part of the barrier: clicks on it keep it open.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        id: head
        width: parent.width

        Item {
            width: parent.width
            height: 40
            KitText {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "SETTINGS"
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 1.2
                color: Kit.alpha("white", 220)
            }
        }
        Rectangle { width: parent.width; height: 1; color: Kit.alpha(root.accent, 40) }
        Row {
            x: 8
            height: 34
            spacing: 2
            Repeater {
                model: [
                    { label: "GENERAL", tab: Enums.SettingsTab.general },
                    { label: "AUDIO", tab: Enums.SettingsTab.audioOutput },
                    { label: "ABOUT", tab: Enums.SettingsTab.about },
                ]
                SettingsTabButton {
                    objectName: "tab" + modelData.label
                    height: 34
                    label: modelData.label
                    active: AppState.settingsTab === modelData.tab
                    accent: root.accent
                    onTap: AppState.setSettingsTab(modelData.tab)
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Kit.alpha(root.accent, 40) }
    }

    Loader {
        objectName: "settingsBody"
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: foot.top }
        clip: true
        sourceComponent: {
            switch (AppState.settingsTab) {
            case Enums.SettingsTab.audioOutput: return audioView
            case Enums.SettingsTab.about: return aboutView
            default: return generalView
            }
        }
    }
    Component { id: generalView; GeneralView {} }
    Component { id: audioView; AudioOutputView {} }
    Component { id: aboutView; AboutView {} }

    Item {
        id: foot
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 49
        Rectangle { width: parent.width; height: 1; color: Kit.alpha(root.accent, 40) }
        ZButton {
            objectName: "doneButton"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            label: "DONE"
            onTap: AppState.closeSettings()
        }
    }
}
