import QtQuick
import Sonavell

// A label, its description and, 8 px below, a drop-down as wide as the view
// less its margins.
Column {
    id: root

    property string label
    property string description
    property alias items: dropdown.items
    property alias value: dropdown.value
    property alias placeholder: dropdown.placeholder
    readonly property ZDropdown dropdown: dropdown

    signal changed(var value)

    topPadding: 10
    bottomPadding: 10
    spacing: 8

    SettingsRowText {
        width: root.width
        label: root.label
        description: root.description
    }
    ZDropdown {
        id: dropdown
        objectName: "dropdown"
        width: root.width
        onChanged: (value) => root.changed(value)
    }
}
