import QtQuick
import Sonavell

// The body: the main module with the settings layer over it.
Item {
    id: root

    MainModule {
        objectName: "mainModule"
        anchors.fill: parent
    }

    Item {
        id: settingsLayer
        objectName: "settingsLayer"
        anchors.fill: parent
        opacity: AppState.settingsOpen ? 1 : 0
        visible: opacity > 0
        // Closed, it lets every click through to the main module.
        enabled: AppState.settingsOpen

        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }

        Rectangle {
            objectName: "settingsBarrier"
            anchors.fill: parent
            color: AppTheme.settingsBarrier

            // Takes the hover and the file channel's drops as well as the
            // clicks: what the card covers neither lights up, shows its
            // tooltip nor receives a drop.
            MouseArea {
                objectName: "settingsBarrierArea"
                readonly property bool coversFileDrops: true
                anchors.fill: parent
                hoverEnabled: true
                onClicked: AppState.closeSettings()
            }
        }

        // The card exists only while open: what its tabs hold (a running
        // registration's outcome, the version facts) goes with it.
        Loader {
            objectName: "settingsLoader"
            width: 640
            height: 548
            anchors.centerIn: parent
            active: AppState.settingsOpen
            sourceComponent: SettingsModule {
                objectName: "settingsCard"
            }
        }
    }
}
