import QtQuick
import Sonavell

// A label and description at the left, a check box at the right.
Item {
    id: root

    property string label
    property string description
    property bool value: false

    signal changed(bool value)

    implicitHeight: text.implicitHeight + 20

    SettingsRowText {
        id: text
        y: 10
        width: root.width - box.width - 16
        label: root.label
        description: root.description
    }
    ZCheckBox {
        id: box
        objectName: "checkBox"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        value: root.value
        onChanged: root.changed(!root.value)
    }
}
