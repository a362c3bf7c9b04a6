import QtQuick
import Sonavell

// The subtitle cue of the video service over a video view, drawn here rather
// than by the player so that it stays sharp at any size: white text on a
// dark box, centred, wrapping inside the side margins and sitting
// bottomMargin above the view's bottom edge. Fills the view it lies over.
Item {
    id: root

    property real bottomMargin: 0
    property real sideMargin: 0

    Rectangle {
        objectName: "subtitleBox"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.bottomMargin
        width: subtitleLine.width
        height: subtitleLine.height
        color: "#AA000000"
        visible: subtitleLine.text !== ""

        Text {
            id: subtitleLine
            objectName: "subtitleText"
            width: Math.min(implicitWidth, Math.max(0, root.width - 2 * root.sideMargin))
            text: VideoService.subtitleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.family: AppTheme.baseFont
            font.pixelSize: 32
            font.weight: Font.Normal
            font.letterSpacing: 0
            font.wordSpacing: 0
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.4
        }
    }
}
