import QtQuick
import QtTest
import Sonavell

// The cover cell: what it shows while covers load, change or fail, and the
// hover preview's place and lifetime.
Item {
    id: stage
    width: 600
    height: 400

    Item {
        id: overlayLayer
        anchors.fill: parent
        z: 10
    }

TestCase {
    id: testCase
    name: "ZTableArtwork"
    when: windowShown

    readonly property url red: Qt.resolvedUrl("data/cover_red.png")
    readonly property url blue: Qt.resolvedUrl("data/cover_blue.png")
    readonly property url broken: Qt.resolvedUrl("data/not_an_image.png")

    Component {
        id: spyComponent
        SignalSpy {}
    }

    Component {
        id: cellComponent
        ZTableArtworkCell {
            x: 100
            y: 200
            width: 36
            height: 26
            overlay: overlayLayer
        }
    }

    function makeCell(props) {
        const c = createTemporaryObject(cellComponent, stage, props)
        verify(c)
        return c
    }

    function previews() {
        let n = 0
        for (let i = 0; i < overlayLayer.children.length; ++i)
            if (overlayLayer.children[i].objectName === "artworkPreview")
                ++n
        return n
    }

    function test_readyCoverShowsCroppedAtTopCentre() {
        const c = makeCell({ trackKey: "a", source: red })
        tryCompare(c._front, "status", Image.Ready)
        verify(c._front.visible)
        compare(c._front.fillMode, Image.PreserveAspectCrop)
        compare(c._front.verticalAlignment, Image.AlignTop)
        compare(c._front.horizontalAlignment, Image.AlignHCenter)
        // Decoded at a square of the cell's larger side.
        compare(c._front.sourceSize, Qt.size(36, 36))
    }

    function test_undecodableShowsNothing() {
        ignoreWarning(new RegExp(".*not_an_image.*"))
        const c = makeCell({ trackKey: "a", source: broken })
        tryCompare(c._front, "status", Image.Error)
        verify(!c._front.visible)
    }

    function test_revisionChangeKeepsThePreviousCover() {
        const c = makeCell({ trackKey: "a", source: red })
        tryCompare(c._front, "status", Image.Ready)
        // The shown image goes straight from the old cover to the new one,
        // never through an empty cell.
        const shown = createTemporaryObject(spyComponent, testCase, { target: c._front, signalName: "visibleChanged" })
        const swaps = createTemporaryObject(spyComponent, testCase, { target: c._front, signalName: "sourceChanged" })
        c.source = blue // the same track, a new revision
        tryCompare(c._front, "source", blue)
        tryCompare(c._front, "status", Image.Ready)
        verify(c._front.visible)
        compare(shown.count, 0)
        compare(swaps.count, 1)
    }

    function test_revisionThatFailsShowsNothing() {
        ignoreWarning(new RegExp(".*not_an_image.*"))
        const c = makeCell({ trackKey: "a", source: red })
        tryCompare(c._front, "status", Image.Ready)
        c.source = broken
        tryVerify(() => !c._front.visible)
    }

    function test_reusedForAnotherTrackStartsEmpty() {
        const c = makeCell({ trackKey: "a", source: red })
        tryCompare(c._front, "status", Image.Ready)
        // A pooled delegate comes back for another row: key first or source
        // first, the old cover is never on screen.
        c.clear(false)
        verify(!c._front.visible)
        c.source = blue
        c.trackKey = "b"
        c.clear(true)
        verify(c._front.source !== red)
        tryCompare(c._front, "source", blue)
        const d = makeCell({ trackKey: "a", source: red })
        tryCompare(d._front, "status", Image.Ready)
        d.trackKey = "b"
        verify(d._front.source !== red || !d._front.visible)
        d.source = blue
        tryCompare(d._front, "source", blue)
        tryCompare(d._front, "status", Image.Ready)
    }

    function test_previewAtPointerAndRemovedOnLeave() {
        const c = makeCell({ trackKey: "a", source: red })
        mouseMove(stage, 10, 10)
        mouseMove(stage, 110, 210)
        tryCompare(testCase, "previewsShown", 1)
        let p = null
        for (let i = 0; i < overlayLayer.children.length; ++i)
            if (overlayLayer.children[i].objectName === "artworkPreview")
                p = overlayLayer.children[i]
        compare(p.x, 110 + 14)
        compare(p.y, 210 - 20)
        compare(p.width, 100)
        compare(p.enabled, false)
        // It does not follow the pointer within the cell.
        mouseMove(stage, 120, 215)
        compare(p.x, 124)
        mouseMove(stage, 300, 300)
        tryCompare(testCase, "previewsShown", 0)
    }

    function test_previewRemovedOnPoolingAndDestruction() {
        const c = makeCell({ trackKey: "a", source: red })
        mouseMove(stage, 10, 10)
        mouseMove(stage, 110, 210)
        tryCompare(testCase, "previewsShown", 1)
        c.clear(false)
        tryCompare(testCase, "previewsShown", 0)
        mouseMove(stage, 10, 10)
        mouseMove(stage, 112, 212)
        tryCompare(testCase, "previewsShown", 1)
        c.destroy()
        tryCompare(testCase, "previewsShown", 0)
        mouseMove(stage, 10, 10)
    }

    property int previewsShown: 0
    Timer {
        interval: 10
        running: true
        repeat: true
        onTriggered: testCase.previewsShown = testCase.previews()
    }
}
}
