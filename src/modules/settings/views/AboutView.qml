import QtQuick
import Sonavell

Flickable {
    id: root

    readonly property color accent: AppState.displayedAccent
    // The version facts are built in; "—" stands in should one be missing.
    readonly property string versionText: AppInfo.version !== "" ? AppInfo.version : "—"
    readonly property string buildText: AppInfo.buildNumber > 0 ? String(AppInfo.buildNumber) : "—"
    // Only http(s) addresses reach the system URL opener.
    property var openUrl: (url) => Utilities.openUrlExternally(url)

    function _open(url) {
        if (url.startsWith("http://") || url.startsWith("https://"))
            openUrl(url)
    }

    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32

        KitText {
            text: "Sonavell"
            font.pixelSize: 18
            font.bold: true
            color: Kit.alpha("white", 220)
        }
        Item { width: 1; height: 10 }
        SettingsInfoRow { objectName: "versionRow"; label: "VERSION"; value: root.versionText; accent: root.accent }
        Item { width: 1; height: 4 }
        SettingsInfoRow { objectName: "buildRow"; label: "BUILD"; value: root.buildText; accent: root.accent }
        Column {
            objectName: "updateSection"
            visible: UpdateService.available !== null && UpdateService.available !== undefined
            width: parent.width
            Item { width: 1; height: 14 }
            SettingsInfoRow {
                objectName: "updateRow"
                label: "UPDATE"
                value: parent.visible ? UpdateService.available.version + " AVAILABLE" : ""
                accent: root.accent
            }
            Item { width: 1; height: 8 }
            ZButton {
                objectName: "downloadButton"
                label: "DOWNLOAD UPDATE"
                onTap: UpdateService.openDownload()
            }
        }
        Item { width: 1; height: 18 }
        Rectangle { width: parent.width; height: 1; color: Kit.alpha("white", 20) }
        Item { width: 1; height: 14 }
        Row {
            width: parent.width
            SettingsLink {
                objectName: "websiteLink"
                width: 110
                text: "WEBSITE"; url: AppInfo.websiteUrl; accent: root.accent
                onOpen: (url) => root._open(url)
            }
            KitText {
                width: parent.width - 110
                text: AppInfo.websiteHost
                font.pixelSize: 12
                color: Kit.alpha("white", 80)
                elide: Text.ElideRight
            }
        }
        Item { width: 1; height: 6 }
        Row {
            width: parent.width
            SettingsLink {
                objectName: "changelogLink"
                width: 110
                text: "WHAT'S NEW"; url: AppInfo.changelogUrl; accent: root.accent
                onOpen: (url) => root._open(url)
            }
            KitText {
                width: parent.width - 110
                text: "What changed in the latest release"
                font.pixelSize: 12
                color: Kit.alpha("white", 80)
                elide: Text.ElideRight
            }
        }
        Item { width: 1; height: 14 }
        Flow {
            width: parent.width
            KitText { text: "Need support? Visit our "; font.pixelSize: 12; color: Kit.alpha("white", 110) }
            SettingsLink {
                objectName: "supportLink"
                text: "support website"; url: AppInfo.supportUrl; accent: root.accent
                onOpen: (url) => root._open(url)
            }
            KitText { text: " or join our "; font.pixelSize: 12; color: Kit.alpha("white", 110) }
            SettingsLink {
                objectName: "discordLink"
                text: "Discord server"; url: AppInfo.discordUrl; accent: root.accent
                onOpen: (url) => root._open(url)
            }
            KitText { text: "."; font.pixelSize: 12; color: Kit.alpha("white", 110) }
        }
        Item { width: 1; height: 18 }
        Rectangle { width: parent.width; height: 1; color: Kit.alpha("white", 20) }
        Item { width: 1; height: 14 }
        Row {
            KitText { text: "Made by "; font.pixelSize: 12; color: Kit.alpha("white", 110) }
            SettingsLink {
                objectName: "makerLink"
                text: "MarrowLeaf"; url: AppInfo.makerUrl; accent: root.accent
                onOpen: (url) => root._open(url)
            }
        }
    }
}
