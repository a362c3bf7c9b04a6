import QtQuick
import Sonavell

// "STOPPED" in a thin accent frame: what the audio bar shows while stopped.
Rectangle {
    id: root

    property color accent: AppState.displayedAccent

    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 4
    color: Kit.alpha(accent, 20)
    border.width: 1
    border.color: Kit.alpha(accent, 90)

    Text {
        id: label
        anchors.centerIn: parent
        text: "STOPPED"
        textFormat: Text.PlainText
        color: root.accent
        font { family: AppTheme.baseFont; pixelSize: 9; bold: true; letterSpacing: 0.5 }
        maximumLineCount: 1
    }
}
