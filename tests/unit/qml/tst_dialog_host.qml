import QtQuick
import QtQuick.Layouts
import QtTest
import Sonavell

Item {
    id: top
    width: 800
    height: 600

    TextInput {
        id: field
        objectName: "field"
        width: 200
        height: 20
        text: "search"
    }

    DialogLayer {
        id: layer
        anchors.fill: parent
    }

    // A dialog with an input that takes the focus, and two plain actions.
    Component {
        id: dialogComponent
        ZDialog {
            id: d
            property alias input: input
            title: "NEW PLAYLIST"
            TextInput {
                id: input
                height: 24
                focus: true
            }
            actions: [
                Rectangle { objectName: "cancel"; implicitWidth: 60; implicitHeight: 22 },
                Rectangle { objectName: "create"; implicitWidth: 80; implicitHeight: 22 }
            ]
        }
    }

    Component {
        id: opener
        Item {}
    }

    TestCase {
        name: "DialogHost"
        when: windowShown

        function open(props, who, onResult) {
            return DialogHost.open(dialogComponent, props || {}, who || null, onResult)
        }

        function cleanup() {
            while (DialogHost.depth > 0)
                DialogHost.close(DialogHost.top)
        }

        function test_escapeAndBarrierCloseTheTopOnly_data() {
            return [
                { tag: "escape", dismiss: () => keyClick(Qt.Key_Escape) },
                { tag: "barrier", dismiss: () => mouseClick(top, 10, 10) },
            ]
        }
        function test_escapeAndBarrierCloseTheTopOnly(data) {
            const first = open({ title: "FIRST" })
            const second = open({ title: "SECOND" })
            compare(DialogHost.depth, 2)
            compare(DialogHost.top, second)
            data.dismiss()
            compare(DialogHost.depth, 1)
            compare(DialogHost.top, first)
            // The focus goes back into the dialog below.
            verify(first.input.activeFocus)
            data.dismiss()
            compare(DialogHost.depth, 0)
        }

        function test_clickOnTheDialogKeepsItOpen() {
            const d = open()
            mouseClick(d, d.width / 2, 8)
            compare(DialogHost.depth, 1)
        }

        function test_busyIgnoresEscapeAndBarrier() {
            const d = open({ busy: true })
            keyClick(Qt.Key_Escape)
            mouseClick(top, 10, 10)
            compare(DialogHost.depth, 1)
            d.busy = false
            keyClick(Qt.Key_Escape)
            compare(DialogHost.depth, 0)
        }

        function test_focusGoesInAndBack() {
            field.forceActiveFocus()
            const d = open()
            verify(d.input.activeFocus)
            keyClick(Qt.Key_A)
            compare(d.input.text, "a")
            compare(field.text, "search")
            keyClick(Qt.Key_Escape)
            verify(field.activeFocus)
        }

        function test_resultsReachOnlyALivingOpener_data() {
            return [
                { tag: "opener alive", destroyOpener: false, delivered: true },
                { tag: "opener gone", destroyOpener: true, delivered: false },
            ]
        }
        function test_resultsReachOnlyALivingOpener(data) {
            const who = opener.createObject(top)
            let got = "nothing"
            const d = open({}, who, (result) => { got = result })
            if (data.destroyOpener) {
                who.destroy()
                wait(0)
            }
            d.done("Road trip")
            compare(DialogHost.depth, 0)
            compare(got, data.delivered ? "Road trip" : "nothing")
            if (!data.destroyOpener)
                who.destroy()
        }

        function test_barrierColour_data() {
            return [
                { tag: "default", props: {}, color: Qt.rgba(0, 0, 0, 150 / 255) },
                { tag: "given", props: { barrierColor: Qt.rgba(0, 0, 0, 120 / 255) }, color: Qt.rgba(0, 0, 0, 120 / 255) },
            ]
        }
        function test_barrierColour(data) {
            open(data.props)
            const fill = findChild(layer, "barrierFill")
            compare(fill.color, data.color)
            compare(fill.width, layer.width)
            compare(fill.height, layer.height)
        }

        function test_frame() {
            const d = open({ titleColor: "#ff5500", dividerColor: "#336699" })
            compare(d.width, 380)
            // Centred on the layer.
            compare(d.x, Math.round((layer.width - d.width) / 2))
            compare(d.y, Math.round((layer.height - d.height) / 2))
            const frame = findChild(d, "frame")
            compare(frame.color, AppTheme.panel)
            compare(frame.border.width, 1)
            compare(frame.border.color, AppTheme.panelBorder)
            const title = findChild(d, "title")
            compare(title.text, "NEW PLAYLIST")
            compare(title.color, Qt.color("#ff5500"))
            compare(title.font.pixelSize, 12)
            compare(title.font.weight, 700)
            compare(title.font.family, AppTheme.baseFont)
            compare(title.mapToItem(d, 0, 0), Qt.point(13, 13))
            compare(findChild(d, "titleRule").color, Qt.color("#336699"))
            compare(findChild(d, "actionRule").color, Qt.color("#336699"))
            // The body is stretched inside 12 px of padding.
            compare(d.input.width, 380 - 2 - 24)
            // Actions: right-aligned, 10 px apart, 12 px from the edges.
            const cancel = findChild(d, "cancel")
            const create = findChild(d, "create")
            const c = create.mapToItem(d, 0, 0)
            const k = cancel.mapToItem(d, 0, 0)
            compare(c.x + create.width, 380 - 1 - 12)
            compare(c.x - (k.x + cancel.width), 10)
            compare(d.height, 1 + (title.implicitHeight + 25) + (24 + 24) + (1 + 24 + 22) + 1)
        }

        function test_actionCanFillTheFreeWidth() {
            const d = open()
            const cancel = findChild(d, "cancel")
            const create = findChild(d, "create")
            cancel.Layout.fillWidth = true
            d.actions = [cancel, create]
            // The row lays out on the next polish.
            tryCompare(cancel, "width", 380 - 2 - 24 - 10 - create.width)
            compare(cancel.mapToItem(d, 0, 0).x, 13)
        }

        function test_escapeWithNothingOpenIsLeftAlone() {
            field.forceActiveFocus()
            compare(DialogHost.dismissTop(), false)
            compare(DialogHost.depth, 0)
        }
    }
}
