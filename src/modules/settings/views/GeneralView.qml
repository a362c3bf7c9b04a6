import QtQuick
import Sonavell

Flickable {
    id: root

    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32

        SettingsDivider {}
        AccentColorSetting { width: parent.width }
        SettingsDivider {}
        DiscordPresenceSetting { width: parent.width }
        SettingsDivider {}
        CrossfadeSetting { width: parent.width }
        SettingsDivider {}
        FileAssociationSetting { width: parent.width }
    }
}
