import QtQuick
import Sonavell

// The 30-px bar over the main window: the identity on an area that moves the
// window, the tools, the window buttons, and over all of them an 8-px band
// along the top edge that resizes the window.
Item {
    id: bar
    implicitHeight: 30
    implicitWidth: 400

    // What a long-running progress barrier leaves reachable: moving the
    // window and its buttons, not the tools that would start more work.
    readonly property Item moveArea: moveArea
    readonly property Item windowButtons: windowButtons

    Rectangle {
        anchors.fill: parent
        color: "#1B1B1B"
    }

    // Press and drag moves the window; a double click maximises or restores.
    // The move starts on the drag handler's activation, past the threshold,
    // so the double click still arrives.
    MouseArea {
        id: moveArea
        objectName: "moveArea"
        anchors.left: parent.left
        anchors.right: tools.left
        height: parent.height
        onDoubleClicked: WindowChrome.toggleMaximized()

        DragHandler {
            target: null
            onActiveChanged: if (active) WindowChrome.startMove()
        }

        Row {
            objectName: "identity"
            x: 10
            height: parent.height
            spacing: 8

            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                source: "assets/images/logo.svg"
                size: 14
                color: "#C5C5C5"
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: "|"
                font.pixelSize: 11
                color: Kit.alpha("#C5C5C5", 128)
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Early Access"
                font.pixelSize: 11
                color: Kit.alpha("#C5C5C5", 128)
            }
        }
    }

    Row {
        id: tools
        objectName: "tools"
        anchors.right: windowButtons.left
        anchors.rightMargin: 8
        height: parent.height

        // Settings, about and the visualizer choices. The rows are rebuilt
        // from AppState, so the marks of rows that keep the menu open follow
        // each choice at once.
        ZPopover {
            objectName: "moreButton"
            iconAsset: "assets/icons/titlebar/chevron_down.svg"
            tooltip: "More options"
            alignment: PopoverAlignment.bottomRight
            color: "#C5C5C5"
            size: 30
            items: menuRows.rows(AppState)

            TitleBarMenu { id: menuRows }
        }
        TitleBarToolButton {
            objectName: "libraryButton"
            asset: AppState.libraryVisible ? "assets/icons/titlebar/library_opened.svg"
                                           : "assets/icons/titlebar/library_closed.svg"
            tooltip: "Toggle library"
            onTap: AppState.toggleLibrary()
        }
        TitleBarToolButton {
            objectName: "queueButton"
            asset: AppState.queueVisible ? "assets/icons/titlebar/sidebar_opened.svg"
                                         : "assets/icons/titlebar/sidebar_closed.svg"
            tooltip: "Toggle queue"
            onTap: AppState.toggleQueue()
        }
    }

    TitleBarWindowButtons {
        id: windowButtons
        anchors.right: parent.right
        height: parent.height
    }

    // The top resize band lies over everything, the buttons' top 8 px
    // included, and takes the pointer there. A resize starts past the drag
    // threshold, so the band's double click (vertical maximise) arrives.
    Item {
        objectName: "resizeBand"
        width: parent.width
        height: 8
        z: 1

        WindowResizeZone {
            objectName: "topLeftCorner"
            width: 8
            height: 8
            edge: WindowChrome.TopLeft
            cursorShape: Qt.SizeFDiagCursor
        }
        WindowResizeZone {
            objectName: "topBand"
            x: 8
            width: parent.width - 16
            height: 8
            edge: WindowChrome.Top
            cursorShape: Qt.SizeVerCursor
            onDoubleClicked: WindowChrome.maximizeVertically()
        }
        WindowResizeZone {
            objectName: "topRightCorner"
            x: parent.width - 8
            width: 8
            height: 8
            edge: WindowChrome.TopRight
            cursorShape: Qt.SizeBDiagCursor
        }
    }
}
