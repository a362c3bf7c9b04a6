import QtQuick
import QtTest
import Sonavell

Item {
    id: top
    width: 1000
    height: 700

    AppRoot {
        id: appRoot
        anchors.fill: parent
    }

    // Stands in for a control of the main module under the card's area.
    Component {
        id: probe
        MouseArea {
            property int clicks: 0
            anchors.fill: parent
            onClicked: clicks++
        }
    }

    TestCase {
        name: "AppRoot"
        when: windowShown

        function child(name) {
            return findChild(appRoot, name)
        }

        function cleanup() {
            AppState.closeSettings()
            tryCompare(child("settingsLayer"), "opacity", 0)
        }

        function test_closedLayerLetsClicksThrough() {
            const area = createTemporaryObject(probe, child("mainModule"))
            mouseClick(top, 500, 350)
            compare(area.clicks, 1)
            compare(child("settingsLayer").visible, false)
        }

        function test_openLayerFadesInOver150ms() {
            const layer = child("settingsLayer")
            const started = Date.now()
            AppState.openSettings()
            verify(layer.opacity < 1)
            tryCompare(layer, "opacity", 1, 1000)
            verify(Date.now() - started >= 100)
            compare(child("settingsBarrier").color, Qt.rgba(0, 0, 0, 120 / 255))
            const card = child("settingsCard")
            compare(card.width, 640)
            compare(card.height, 548)
        }

        function test_tapOnBarrierCloses_data() {
            return [
                { tag: "on the barrier", x: 40, y: 40, closes: true },
                { tag: "on the card", x: 500, y: 350, closes: false },
            ]
        }
        function test_tapOnBarrierCloses(data) {
            const area = createTemporaryObject(probe, child("mainModule"))
            AppState.openSettings()
            tryCompare(child("settingsLayer"), "opacity", 1)
            mouseClick(top, data.x, data.y)
            compare(AppState.settingsOpen, !data.closes)
            compare(area.clicks, 0)
        }
    }
}
