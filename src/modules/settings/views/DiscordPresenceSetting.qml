import QtQuick
import Sonavell

SettingsToggleRow {
    objectName: "discordSetting"
    label: "DISCORD"
    description: "Show what you're listening to on your Discord profile."
    value: DiscordService.enabled
    onChanged: (value) => { DiscordService.enabled = value }
}
