import QtQuick
import Sonavell

// A modal card for one long library run: while shown, a barrier over the
// window takes every click and wheel, except over `openings` (the window
// buttons and the move area), so the window can still be moved, minimised or
// closed during a run that lasts minutes. Files dragged in from the desktop
// pass through to the drop zone beneath, as at any other time: the library's
// import waits for the running one, the queue takes its files at once.
Item {
    id: root

    property string title
    // An ImportProgress, or null while the run is idle. Held by the card's
    // state itself: a run publishes thousands of values a second, and a
    // second binding between here and there would double their cost.
    property alias progress: state_.progress
    property int minTotal: 1
    // Shows CANCEL, which emits cancel and hides the card until the run ends.
    property bool cancellable: false
    // Items over which the pointer reaches what lies beneath the barrier.
    property var openings: []

    signal cancel()

    readonly property bool shown: state_.shown

    anchors.fill: parent
    visible: state_.shown

    ProgressOverlayState {
        id: state_
        minTotal: root.minTotal
    }

    function _inOpening(x, y) {
        for (let i = 0; i < openings.length; ++i) {
            const item = openings[i]
            if (!item || !item.visible)
                continue
            const p = root.mapToItem(item, x, y)
            if (p.x >= 0 && p.y >= 0 && p.x < item.width && p.y < item.height)
                return true
        }
        return false
    }

    Rectangle {
        objectName: "progressBarrier"
        anchors.fill: parent
        color: "black"
        opacity: 0.68
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => { mouse.accepted = !root._inOpening(mouse.x, mouse.y) }
        onDoubleClicked: (mouse) => { mouse.accepted = !root._inOpening(mouse.x, mouse.y) }
        onWheel: (wheel) => { wheel.accepted = !root._inOpening(wheel.x, wheel.y) }
    }
    Rectangle {
        id: card
        objectName: "progressCard"
        width: 360
        height: column.implicitHeight
        anchors.centerIn: parent
        color: AppTheme.panel
        border.width: 1
        border.color: AppTheme.panelBorder
        radius: 8

        // The accent is read once per progress value, not followed.
        property color accent: AppState.displayedAccent
        Connections {
            target: state_
            function onTextsChanged() { card.accent = AppState.displayedAccent }
        }

        KitShadow {
            anchors.fill: parent
            z: -1
            color: Qt.rgba(0, 0, 0, 0.54)
            blur: 24
            offset: Qt.point(0, 8)
            radius: 8
        }

        Column {
            id: column
            width: parent.width

            Item {
                width: parent.width
                height: 40
                KitText {
                    objectName: "progressTitle"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    font.pixelSize: 11
                    font.weight: 700
                    font.letterSpacing: 1.2
                }
            }
            Rectangle { width: parent.width; height: 1; color: Kit.alpha(card.accent, 80) }
            Item {
                width: parent.width
                height: body.implicitHeight + 32
                Column {
                    id: body
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    KitText {
                        objectName: "progressCount"
                        width: parent.width
                        text: state_.countText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "progressTrack"
                        width: parent.width
                        height: 4
                        radius: 2
                        clip: true
                        color: Kit.alpha(card.accent, 30)
                        Rectangle {
                            objectName: "progressFill"
                            visible: state_.fraction >= 0
                            width: parent.width * Math.max(state_.fraction, 0)
                            height: parent.height
                            radius: 2
                            color: card.accent
                        }
                        // Without a total the bar runs without a value. A
                        // piece of its own, so that a total arriving later
                        // finds the fill at its place, not where this stopped.
                        Rectangle {
                            objectName: "progressRunning"
                            visible: state_.fraction < 0
                            width: parent.width / 4
                            height: parent.height
                            radius: 2
                            color: card.accent
                            NumberAnimation on x {
                                running: state_.fraction < 0 && root.visible
                                loops: Animation.Infinite
                                from: -body.width / 4
                                to: body.width
                                duration: 1200
                            }
                        }
                    }
                    KitText {
                        objectName: "progressName"
                        visible: state_.hasCurrentName
                        width: parent.width
                        text: state_.currentName
                        font.pixelSize: 11
                        color: Kit.alpha(AppTheme.panelText, 140)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            Rectangle {
                visible: root.cancellable
                width: parent.width
                height: 1
                color: AppTheme.panelBorder
            }
            Item {
                visible: root.cancellable
                width: parent.width
                height: visible ? 44 : 0
                ZButton {
                    objectName: "progressCancel"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    label: "CANCEL"
                    variant: ButtonVariant.compact
                    color: AppTheme.grey
                    onTap: {
                        root.cancel()
                        state_.dismiss()
                    }
                }
            }
        }
    }
}
