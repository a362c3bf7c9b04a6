import QtQuick
import Sonavell

// Shows each text posted to ToastService for 2.6 s under the title bar. The
// band never takes the pointer: clicks reach what lies beneath.
Item {
    id: root
    objectName: "ToastOverlay"

    // The presenter's clock; tests step it themselves.
    readonly property ToastPresenter presenter: presenter_

    anchors.fill: parent
    enabled: false

    ToastPresenter { id: presenter_ }

    // A handler, not a binding: the service passes through "no message"
    // before every text, and the same text posted twice must show twice.
    Connections {
        target: ToastService
        function onMessageChanged() { presenter_.post(ToastService.message) }
    }
    // A text posted while the window was still starting (the library's first
    // read runs before the overlays exist) is shown once they do.
    Component.onCompleted: presenter_.post(ToastService.message)

    Item {
        id: band
        y: 42
        width: parent.width
        height: box.height

        Rectangle {
            id: box
            objectName: "toastBox"
            visible: presenter_.hasMessage && opacity > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(text.implicitWidth + 32, root.width - 32)
            height: text.height + 20
            y: presenter_.shown ? 0 : -height / 4
            opacity: presenter_.shown ? 1 : 0
            color: AppTheme.panel
            radius: 6
            border.width: 1
            border.color: Kit.alpha(AppState.displayedAccent, 120)

            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

            KitShadow {
                anchors.fill: parent
                z: -1
                color: Qt.rgba(0, 0, 0, 0.54)
                blur: 16
                offset: Qt.point(0, 4)
                radius: 6
            }
            KitText {
                id: text
                objectName: "toastText"
                x: 16
                y: 10
                width: box.width - 32
                text: presenter_.message
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
