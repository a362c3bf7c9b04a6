import QtQuick
import Sonavell

// "LABEL  value": the label muted, the value in the accent.
Row {
    property string label
    property string value
    property color accent: AppState.displayedAccent

    KitText {
        text: parent.label + "  "
        font.pixelSize: 12
        color: Kit.alpha("white", 80)
    }
    KitText {
        objectName: "infoValue"
        text: parent.value
        font.pixelSize: 12
        color: Kit.alpha(parent.accent, 200)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
