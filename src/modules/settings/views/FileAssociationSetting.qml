import QtQuick
import Sonavell

// Its busy flag and result live in the controller, which goes with the card:
// an outcome that arrives after the card closed is dropped.
Column {
    id: root

    readonly property FileAssociationController controller: controller_

    topPadding: 10
    bottomPadding: 10

    FileAssociationController { id: controller_ }

    SettingsRowText {
        width: root.width
        label: "FILE ASSOCIATIONS"
        description: "Open audio & video files in Sonavell by double-clicking them."
    }
    Item { width: 1; height: 10 }
    Row {
        spacing: 8
        ZButton {
            objectName: "registerButton"
            label: "REGISTER"
            svgAsset: controller_.busy ? "assets/icons/ui/hourglass.svg" : ""
            disabled: controller_.busy
            onTap: if (!controller_.busy) controller_.registerAssociations()
        }
        ZButton {
            objectName: "removeButton"
            label: "REMOVE"
            svgAsset: controller_.busy ? "assets/icons/ui/hourglass.svg" : ""
            disabled: controller_.busy
            onTap: if (!controller_.busy) controller_.unregisterAssociations()
        }
    }
    Item { width: 1; height: 6; visible: result.visible }
    KitText {
        id: result
        objectName: "associationResult"
        visible: controller_.message !== ""
        width: root.width
        text: controller_.message
        font.pixelSize: 10
        color: Kit.alpha(AppState.displayedAccent, 180)
        wrapMode: Text.Wrap
    }
}
