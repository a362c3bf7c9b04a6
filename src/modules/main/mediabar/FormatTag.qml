import QtQuick
import Sonavell

// The small format badge beside a title ("FLAC", "YOUTUBE", "STOPPED").
Item {
    id: root

    property string text
    property color color: AppState.displayedAccent

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Kit.alpha(root.color, 20)
        border.width: 1
        border.color: Kit.alpha(root.color, 90)
    }
    Text {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        color: root.color
        font.family: AppTheme.baseFont
        font.pixelSize: 9
        font.weight: 700
        font.letterSpacing: 0.5
        font.capitalization: Font.AllUppercase
    }
}
