import QtQuick
import Sonavell

// The settings card; its pages arrive with the settings screens.
Rectangle {
    color: AppTheme.panel
    border.color: AppTheme.panelBorder
    radius: 8

    // The card itself is not part of the barrier: clicks on it keep it open.
    MouseArea {
        anchors.fill: parent
    }
}
