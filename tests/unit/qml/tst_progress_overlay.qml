import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The progress card over a stand-in window: what it shows for each value,
// that its barrier keeps clicks and wheels from the window but lets them
// reach the title bar and lets drops reach the window, and CANCEL hiding the
// card until the run ends.
Item {
    id: page
    width: 800
    height: 600

    ProgressFixture { id: fixture }

    // A control of the window under the barrier.
    MouseArea {
        id: beneath
        property int clicks: 0
        property int wheels: 0
        anchors.fill: parent
        hoverEnabled: true
        onClicked: clicks++
        onWheel: wheels++
    }
    // A drop target of the window under the barrier, and something dragged.
    DropArea {
        id: dropBeneath
        property int entered: 0
        property int dropped: 0
        anchors.fill: parent
        onEntered: entered++
        onDropped: dropped++
    }
    Rectangle {
        id: chip
        width: 10
        height: 10
        Drag.dragType: Drag.Internal
    }
    // Stands in for the title bar, which stays usable during a run.
    MouseArea {
        id: titleBar
        property int clicks: 0
        width: parent.width
        height: 30
        onClicked: clicks++
    }

    Component {
        id: overlayComponent
        ProgressOverlay {
            title: "IMPORTING"
            minTotal: 2
            openings: [titleBar]
        }
    }
    SignalSpy { id: cancels; signalName: "cancel" }

    TestCase {
        name: "ProgressOverlay"
        when: windowShown

        function make(props) {
            const overlay = createTemporaryObject(overlayComponent, page, props || {})
            verify(overlay)
            beneath.clicks = 0
            beneath.wheels = 0
            titleBar.clicks = 0
            cancels.clear()
            cancels.target = overlay
            return overlay
        }

        function test_card_data() {
            return [
                { tag: "absent", value: null, shown: false },
                { tag: "below the minimum", value: fixture.value(0, 1), shown: false },
                { tag: "shown", value: fixture.value(1, 2), shown: true, count: "1 of 2 files", fill: 0.5 },
                { tag: "with a name", value: fixture.value(3, 12, "Track.flac"), shown: true,
                  count: "3 of 12 files", fill: 0.25, name: "Track.flac" },
            ]
        }
        function test_card(data) {
            const overlay = make({ progress: data.value })
            compare(overlay.visible, data.shown)
            if (!data.shown)
                return
            compare(findChild(overlay, "progressTitle").text, "IMPORTING")
            compare(findChild(overlay, "progressCount").text, data.count)
            const track = findChild(overlay, "progressTrack")
            compare(findChild(overlay, "progressFill").width, track.width * data.fill)
            const name = findChild(overlay, "progressName")
            compare(name.visible, data.name !== undefined)
            if (data.name !== undefined)
                compare(name.text, data.name)
            compare(findChild(overlay, "progressCard").width, 360)
            // Only the artwork card can be cancelled.
            compare(findChild(overlay, "progressCancel").visible, false)
        }

        function test_barrierBlocksTheWindowButNotTheTitleBar() {
            const overlay = make({ progress: fixture.value(1, 4) })
            verify(overlay.visible)
            mouseClick(page, 100, 500)
            mouseWheel(page, 100, 500, 0, -120)
            mouseClick(page, 400, 300) // on the card
            mouseMove(page, 120, 480)
            compare(beneath.clicks, 0)
            compare(beneath.wheels, 0)
            verify(!beneath.containsMouse)
            mouseClick(page, 400, 15)
            compare(titleBar.clicks, 1)

            // Once the run ends the window is reachable again.
            overlay.progress = null
            verify(!overlay.visible)
            mouseClick(page, 100, 500)
            compare(beneath.clicks, 1)
        }

        // Drops are not the barrier's: they reach the window's drop target
        // under the card as when no run is shown.
        function test_dropsPassTheBarrier_data() {
            return [
                { tag: "card shown", value: () => fixture.value(1, 4) },
                { tag: "no run", value: () => null },
            ]
        }
        function test_dropsPassTheBarrier(data) {
            const overlay = make({ progress: data.value() })
            compare(overlay.visible, data.value() !== null)
            dropBeneath.entered = 0
            dropBeneath.dropped = 0
            chip.x = 100
            chip.y = 500
            chip.Drag.active = true
            chip.x = 120
            chip.Drag.drop()
            chip.Drag.active = false
            compare(dropBeneath.entered, 1)
            compare(dropBeneath.dropped, 1)
        }

        function test_cancelHidesUntilTheRunEnds() {
            const overlay = make({ title: "FETCHING ARTWORK", minTotal: 1, cancellable: true,
                                   progress: fixture.value(1, 5) })
            const cancel = findChild(overlay, "progressCancel")
            verify(cancel.visible)
            mouseClick(cancel)
            compare(cancels.count, 1)
            verify(!overlay.visible)
            // The run winds down behind no card, and the window is usable.
            overlay.progress = fixture.value(2, 5)
            verify(!overlay.visible)
            mouseClick(page, 100, 500)
            compare(beneath.clicks, 1)
            // The next run shows the card again.
            overlay.progress = null
            overlay.progress = fixture.value(0, 3)
            verify(overlay.visible)
            compare(findChild(overlay, "progressCount").text, "0 of 3 files")
        }
    }
}
