import QtQuick
import Sonavell

Item {
    id: root

    readonly property var items: {
        const out = [{ value: "dynamic", label: "DYNAMIC", enabled: true }]
        for (const p of AppState.accentPresets)
            out.push({ value: p.value, label: p.label.toUpperCase(), enabled: true })
        return out
    }

    implicitHeight: dropdown.height + 20

    SettingsRowText {
        anchors.verticalCenter: parent.verticalCenter
        label: "APP THEME COLOR"
    }
    ZDropdown {
        id: dropdown
        objectName: "accentDropdown"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 150
        items: root.items
        value: AppState.dynamicAccent ? "dynamic" : AppState.accentColor
        onChanged: (value) => {
            if (value === "dynamic")
                AppState.setDynamicAccent()
            else
                AppState.setAccentColor(value)
        }
    }
}
