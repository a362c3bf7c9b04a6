import QtQuick
import Sonavell

// A time of the control row: Space Mono at 13 px in the accent.
Text {
    color: AppState.displayedAccent
    font.family: AppTheme.monoFont
    font.pixelSize: 13
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
