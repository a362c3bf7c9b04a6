import QtQuick
import Sonavell

// Where DialogHost shows the dialogs: laid over the content area (below the
// title bar) and under the overlays. Empty, it takes no input at all.
Item {
    id: layer

    objectName: "dialogLayer"

    // One per open dialog; DialogHost makes it and puts the dialog in holder.
    property Component barrier: Component {
        FocusScope {
            id: entry

            property color color: DialogHost.defaultBarrier
            property Item dialog: null
            readonly property Item holder: holder

            objectName: "dialogBarrier"
            anchors.fill: parent

            Keys.onEscapePressed: (event) => {
                DialogHost.dismissTop()
                event.accepted = true
            }

            Rectangle {
                objectName: "barrierFill"
                anchors.fill: parent
                color: entry.color
            }

            // Takes every click, hover, wheel and file-channel drop over the
            // barrier so that nothing below reacts; only a click beside the
            // dialog dismisses.
            MouseArea {
                readonly property bool coversFileDrops: true
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: (wheel) => { wheel.accepted = true }
                onClicked: (mouse) => {
                    const d = entry.dialog
                    if (d && d.contains(mapToItem(d, mouse.x, mouse.y)))
                        return
                    DialogHost.dismissTop()
                }
            }

            FocusScope {
                id: holder
                anchors.fill: parent
                focus: true
            }

            Binding {
                when: entry.dialog !== null
                target: entry.dialog
                property: "x"
                value: Math.round((holder.width - (entry.dialog ? entry.dialog.width : 0)) / 2)
            }
            Binding {
                when: entry.dialog !== null
                target: entry.dialog
                property: "y"
                value: Math.round((holder.height - (entry.dialog ? entry.dialog.height : 0)) / 2)
            }
        }
    }

    Component.onCompleted: DialogHost.attachLayer(layer)
    Component.onDestruction: DialogHost.detachLayer(layer)
}
