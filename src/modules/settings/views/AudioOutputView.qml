import QtQuick
import Sonavell

// Rebuilt only by the output's own notifications, never by position ticks.
Flickable {
    id: root

    readonly property AudioOutputChoices choices: choices_

    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds

    AudioOutputChoices {
        id: choices_
        output: AudioService.output
    }

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32

        SettingsDropdownRow {
            objectName: "driverRow"
            width: parent.width
            label: "AUDIO DRIVER"
            description: choices_.driverDescription
            items: choices_.driverItems
            value: choices_.driverValue
            placeholder: "Auto"
            onChanged: (value) => choices_.chooseDriver(value)
        }
        SettingsDivider {}
        SettingsDropdownRow {
            objectName: "deviceRow"
            width: parent.width
            label: "DEVICE"
            description: "Hardware output the audio is sent to"
            items: choices_.deviceItems
            value: choices_.deviceValue
            placeholder: "Autoselect device"
            onChanged: (value) => choices_.chooseDevice(value)
        }
        SettingsDivider {}
        SettingsDropdownRow {
            objectName: "channelsRow"
            width: parent.width
            label: "CHANNELS"
            description: "Speaker layout requested from the output"
            items: choices_.channelItems
            value: choices_.channelValue
            placeholder: "Auto"
            onChanged: (value) => choices_.chooseChannels(value)
        }
        SettingsDivider {}
        SettingsDropdownRow {
            objectName: "sampleRateRow"
            width: parent.width
            label: "SAMPLE RATE"
            description: "Output sampling frequency"
            items: choices_.sampleRateItems
            value: choices_.sampleRateValue
            placeholder: "Auto"
            onChanged: (value) => choices_.chooseSampleRate(value)
        }
        SettingsDivider {}
        SettingsToggleRow {
            objectName: "mediaRoleRow"
            width: parent.width
            label: "MUSIC MEDIA ROLE"
            description: "Tag the stream as \"music\" for the OS audio server"
            value: AudioService.output ? AudioService.output.mediaRole : false
            onChanged: (value) => AudioService.output.setMediaRole(value)
        }
    }
}
