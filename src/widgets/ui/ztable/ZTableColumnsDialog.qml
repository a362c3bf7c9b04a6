import QtQuick
import Sonavell

// The table's "Columns" chooser: one toggle per column the table can show,
// in the order of the column set. Toggles change the table at once; only
// "Done" stores the layout, so a dismissed dialog leaves it unstored.
ZDialog {
    id: dialog

    property ZTableColumns columns
    property color accent: AppState.displayedAccent
    readonly property color _grey: "#FFAFAFAF"

    width: 460
    title: "Columns"
    titleColor: _grey
    dividerColor: Kit.alpha(accent, 80)
    barrierColor: Qt.rgba(0, 0, 0, 138 / 255)

    Flickable {
        objectName: "columnFlow"
        width: parent ? parent.width : 0
        height: Math.min(flow.implicitHeight, 360)
        contentWidth: width
        contentHeight: flow.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Flow {
            id: flow
            width: parent.width
            spacing: 6

            Repeater {
                model: dialog.columns ? dialog.columns.columns : []
                delegate: ZToggleButton {
                    required property var modelData
                    objectName: "columnToggle_" + modelData.id
                    label: modelData.title
                    variant: ButtonVariant.compact
                    color: dialog._grey
                    active: dialog.columns !== null && dialog.columns.visibleIds.indexOf(modelData.id) >= 0
                    onTap: dialog.columns.toggle(modelData.id)
                }
            }
        }
    }

    actions: [
        ZButton {
            objectName: "columnsDone"
            label: "Done"
            variant: ButtonVariant.compact
            color: dialog._grey
            onTap: {
                const columns = dialog.columns
                dialog.done(undefined)
                if (columns)
                    columns.save()
            }
        }
    ]
}
