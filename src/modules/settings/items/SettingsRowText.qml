import QtQuick
import Sonavell

// A setting's label and, 4 px below, its description.
Column {
    property string label
    property string description

    spacing: 4

    KitText {
        text: parent.label
        font.pixelSize: 11
        color: Kit.alpha("white", 180)
    }
    KitText {
        visible: text !== ""
        width: parent.width
        text: parent.description
        font.pixelSize: 10
        color: Kit.alpha("white", 100)
        wrapMode: Text.Wrap
    }
}
