import QtQuick
import Sonavell

// The kit's text: the base font, sizes in logical pixels, plain text only
// (titles and tags come from files and the network).
Text {
    font.family: AppTheme.baseFont
    font.pixelSize: 11
    textFormat: Text.PlainText
    color: AppTheme.panelText
}
