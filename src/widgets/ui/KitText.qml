import QtQuick
import Sonavell

// The kit's text: the base font, sizes in logical pixels, plain text only
// (titles and tags come from files and the network).
Text {
    font.family: AppTheme.baseFont
    font.pixelSize: 11
    textFormat: Text.PlainText
    color: AppTheme.panelText
    // The start of a left-to-right screen whatever the text's own
    // direction: a right-to-left name stays beside its icon instead of
    // going to the far end of its box.
    horizontalAlignment: Text.AlignLeft
}
