import QtQuick
import QtQuick.Layouts
import Sonavell

// The frame of every modal dialog: a title bar, the body and an action row,
// in a column as tall as its content. It neither opens nor closes itself;
// DialogHost shows it, and done() hands a result back to the opener.
FocusScope {
    id: root

    property string title
    property color titleColor: AppTheme.panelText
    // The rule under the title and the rule above the actions.
    property color dividerColor: AppTheme.panelBorder
    // The body: stretched to the frame's width inside 12 px of padding.
    default property alias body: bodyHolder.data
    // Right-aligned, 10 px apart; one with Layout.fillWidth takes the free
    // width instead.
    property list<Item> actions
    // While busy, Escape and barrier clicks leave the dialog open.
    property bool busy: false
    property color barrierColor: DialogHost.defaultBarrier

    function done(result) {
        DialogHost.close(root, result)
    }

    width: 380
    implicitHeight: column.implicitHeight + 2

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: AppTheme.panel
        border.width: 1
        border.color: AppTheme.panelBorder

        // Inside the frame, since the dialog's own children are its body;
        // z -1 draws it under the frame.
        KitShadow {
            anchors.fill: parent
            z: -1
            color: Qt.rgba(0, 0, 0, 0.54)
            blur: 24
            offset: Qt.point(0, 8)
        }
    }

    Column {
        id: column
        x: 1
        y: 1
        width: root.width - 2

        Item {
            objectName: "titleBar"
            width: parent.width
            height: titleText.implicitHeight + 24 + 1

            KitText {
                id: titleText
                objectName: "title"
                x: 12
                y: 12
                width: parent.width - 24
                text: root.title
                color: root.titleColor
                font.pixelSize: 12
                font.weight: 700
                elide: Text.ElideRight
            }

            Rectangle {
                objectName: "titleRule"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: root.dividerColor
            }
        }

        Item {
            objectName: "bodyBox"
            width: parent.width
            height: bodyHolder.childrenRect.height + 24

            Item {
                id: bodyHolder
                objectName: "body"
                x: 12
                y: 12
                width: parent.width - 24
                height: childrenRect.height
                onChildrenChanged: root._stretch()
                onWidthChanged: root._stretch()
            }
        }

        Item {
            objectName: "actionBar"
            width: parent.width
            visible: root.actions.length > 0
            height: visible ? actionRow.implicitHeight + 24 + 1 : 0

            Rectangle {
                objectName: "actionRule"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                color: root.dividerColor
            }

            RowLayout {
                id: actionRow
                objectName: "actionRow"
                x: 12
                y: 13
                width: parent.width - 24
                spacing: 10

                // Pushes the actions to the right edge unless one of them
                // takes the free width itself.
                Item {
                    id: spacer
                    objectName: "actionSpacer"
                    Layout.fillWidth: true
                }
            }
        }
    }

    onActionsChanged: _placeActions()
    Component.onCompleted: _placeActions()

    function _placeActions() {
        let fills = false
        for (let i = 0; i < actions.length; ++i) {
            actions[i].parent = actionRow
            fills = fills || actions[i].Layout.fillWidth
        }
        spacer.visible = !fills
    }

    function _stretch() {
        for (let i = 0; i < bodyHolder.children.length; ++i)
            bodyHolder.children[i].width = bodyHolder.width
    }
}
