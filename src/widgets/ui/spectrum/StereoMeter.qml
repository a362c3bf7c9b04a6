import QtQuick
import Sonavell

// Left and right sample peaks as two bars with falling peak lines; as tall
// as its parent. Without fixedWidth the user sizes it and picks its look.
StereoMeterItem {
    id: root

    readonly property string tooltip: userSized ? "Click to resize · right-click to switch meter mode" : ""

    width: meterWidth
    height: parent ? parent.height : 0

    Loader {
        anchors.fill: parent
        z: 10000
        active: root.tooltip !== ""
        sourceComponent: ZTooltip { message: root.tooltip }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.userSized
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                root.flipStoredMode()
            else
                root.cycleSize()
        }
    }
}
