import QtQuick
import Sonavell

// The queue side bar's title row.
Item {
    id: header

    property color accent: AppState.displayedAccent

    height: 35

    KitText {
        objectName: "queueTitle"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        text: "QUEUE"
        color: Kit.alpha(header.accent, 255)
        font.pixelSize: 12
        font.weight: Font.Bold
    }
    ZButton {
        objectName: "hideQueueButton"
        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
        variant: ButtonVariant.ghost
        svgAsset: "assets/icons/ui/arrow_menu_open.svg"
        tooltip: "Hide queue"
        onTap: AppState.toggleQueue()
    }
}
