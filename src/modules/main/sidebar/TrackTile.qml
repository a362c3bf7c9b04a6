import QtQuick
import Sonavell

// One queue row, 21 px high. Mouse input right of the drag handle selects,
// plays and opens the menu through the signals; presses on the handle belong
// to the list, which runs the reorder drag.
Item {
    id: tile

    required property string path
    required property string name
    required property bool isCurrent
    required property bool isStream
    required property bool isVideo
    required property int index
    property bool selected: false
    property bool reorderable: false
    property color accent: AppState.displayedAccent
    readonly property bool connecting: isCurrent && isStream && AudioService.streamConnecting
    readonly property bool failed: isCurrent && isStream && AudioService.streamFailed
    readonly property bool hovered: rowPointer.containsMouse || handlePointer.containsMouse

    signal select()
    signal play()
    signal contextMenu(real x, real y)

    readonly property color _accent: Kit.alpha(accent, 255)
    readonly property color _iconColor: isCurrent || hovered || selected ? _accent : Kit.alpha(accent, 150)

    height: 21

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        color: tile.isCurrent ? Kit.alpha(tile.accent, 25)
             : tile.hovered || tile.selected ? Qt.rgba(1, 1, 1, 10 / 255) : "transparent"
    }
    Rectangle {
        objectName: "currentBar"
        width: 2
        height: parent.height
        color: tile._accent
        visible: tile.isCurrent
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Kit.alpha(tile.accent, 20)
    }

    Item {
        id: handle
        objectName: "dragHandle"
        visible: tile.reorderable
        width: tile.reorderable ? 26 : 8
        height: parent.height

        KitIcon {
            anchors.centerIn: parent
            source: "assets/icons/ui/drag_indicator.svg"
            size: 14
            color: Kit.alpha(tile.accent, tile.hovered ? 120 : 40)
        }
        // Hover only: the handle's presses go to the list above the rows.
        MouseArea {
            id: handlePointer
            anchors.fill: parent
            enabled: tile.reorderable
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.OpenHandCursor
        }
    }

    Item {
        id: leading
        x: handle.width
        width: 13
        height: 13
        anchors.verticalCenter: parent.verticalCenter

        KitIcon {
            objectName: "leadingIcon"
            anchors.centerIn: parent
            visible: !tile.connecting
            size: 13
            source: tile.failed ? "assets/icons/ui/error.svg"
                  : tile.isStream ? "assets/icons/ui/cloud.svg"
                  : tile.isVideo ? "assets/icons/ui/videocam.svg" : "assets/icons/ui/music_note.svg"
            // The orange accent preset.
            color: tile.failed ? Kit.alpha("#FFFF7042", 220) : tile._iconColor
        }
        KitSpinner {
            anchors.centerIn: parent
            visible: tile.connecting
            size: 13
            stroke: 1.6
            color: tile._iconColor
        }
    }

    Item {
        id: nameBox
        anchors { left: leading.right; leftMargin: 8; right: parent.right; rightMargin: 8; top: parent.top; topMargin: 3; bottom: parent.bottom; bottomMargin: 3 }

        Loader {
            anchors.fill: parent
            active: tile.isCurrent
            sourceComponent: ZTickerText {
                objectName: "tickerName"
                text: tile.name
                color: tile._accent
                font: Qt.font({ family: AppTheme.baseFont, pixelSize: 12 })
            }
        }
        KitText {
            objectName: "name"
            anchors.fill: parent
            visible: !tile.isCurrent
            verticalAlignment: Text.AlignVCenter
            text: tile.name
            textFormat: Text.PlainText
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
            color: tile.hovered || tile.selected ? "white" : Qt.rgba(1, 1, 1, 0.7)
        }
    }

    MouseArea {
        id: rowPointer
        anchors { left: handle.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => { if (mouse.button === Qt.LeftButton) tile.select() }
        onDoubleClicked: (mouse) => { if (mouse.button === Qt.LeftButton) tile.play() }
        onClicked: (mouse) => { if (mouse.button === Qt.RightButton) tile.contextMenu(mouse.x + x, mouse.y) }
    }
}
