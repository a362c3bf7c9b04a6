import QtQuick
import QtTest
import Sonavell
import SonavellTest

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

    // Rows that scroll under a resting pointer move their cells away from it
    // without a pointer event, and the cell may not have heard yet that the
    // pointer left when the scrolling ends: it shows no preview then, only
    // the cell now under the pointer may.
    function test_noPreviewForACellMovedFromUnderThePointer() {
        const c = makeCell({ trackKey: "a", source: red })
        mouseMove(stage, 10, 10)
        mouseMove(stage, 110, 210)
        tryCompare(testCase, "previewsShown", 1)
        const before = previewsMade
        c.suppressed = true
        c.y = 20
        c.suppressed = false
        wait(100)
        compare(previewsMade, before, "a preview for a cell the pointer is not over")
        compare(previews(), 0)
        // Back under the resting pointer, it shows one again.
        c.y = 200
        tryVerify(() => previews() === 1, 5000, "a preview once the cell is under the pointer again")
        compare(previewsMade, before + 1)
        mouseMove(stage, 300, 300)
        tryVerify(() => previews() === 0)
    }

    // A whole table: 200 rows with covers, narrower than its columns, so
    // that both scroll bars show; the ART column at x 40..76.
    Component {
        id: tableComponent
        ZTable {
            width: 300
            height: 300
            overlay: overlayLayer
            rows: fx.model
            columns: ZTableColumns {
                storageKey: "qt_artwork"
                columns: [{ id: "#", title: "#", width: 40 }, { id: "artwork", title: "ART", width: 36 },
                          { id: "title", title: "TITLE", width: 220 }, { id: "artist", title: "ARTIST", width: 150 }]
                defaultVisibleIds: ["#", "artwork", "title", "artist"]
            }
            ZTableFixture { id: fx; artwork: testCase.red; Component.onCompleted: fill(200) }
        }
    }

    // Dragging a scroll bar's thumb with the pointer passing over the covers
    // shows no preview; the pointer then resting on a cover does.
    function test_scrollBarDragShowsNoPreview_data() {
        return [
            { tag: "vertical bar", bar: "vScrollBar", path: [[-30, 20], [-150, 40], [-240, 60], [-242, 90]] },
            { tag: "horizontal bar", bar: "hScrollBar", path: [[20, -2], [40, -2], [50, -2], [60, -2]] },
        ]
    }
    function test_scrollBarDragShowsNoPreview(data) {
        const t = createTemporaryObject(tableComponent, stage)
        verify(t)
        mouseMove(stage, 590, 390)
        tryVerify(() => findChild(t, "artworkCell") !== null)
        const bar = findChild(t, data.bar)
        verify(bar.visible)
        const thumb = findChild(bar, "thumb")
        const grab = thumb.mapToItem(stage, thumb.width / 2, thumb.height / 2)
        mousePress(stage, grab.x, grab.y)
        for (const [dx, dy] of data.path) {
            mouseMove(stage, grab.x + dx, grab.y + dy)
            wait(30)
            compare(previewsShown, 0, "no preview at " + dx + "," + dy)
        }
        const end = data.path[data.path.length - 1]
        mouseRelease(stage, grab.x + end[0], grab.y + end[1])
        // A pointer at rest on a cover: the third row's, with the columns
        // back at the start.
        findChild(t, "hScroll").contentX = 0
        const rest = stage.mapFromItem(t, 58, t.headerHeight + 2 * t.rowHeight + 13)
        mouseMove(stage, rest.x, rest.y)
        mouseMove(stage, rest.x + 1, rest.y)
        tryCompare(testCase, "previewsShown", 1)
        mouseMove(stage, 590, 390)
        tryCompare(testCase, "previewsShown", 0)
    }

    // Rows scrolled by the wheel under a pointer resting on the covers: no
    // preview pops up while they move; once they stop, the cover under the
    // pointer gets one.
    function test_wheelScrollShowsNoPreview() {
        const t = createTemporaryObject(tableComponent, stage)
        verify(t)
        mouseMove(stage, 590, 390)
        tryVerify(() => findChild(t, "artworkCell") !== null)
        const rest = stage.mapFromItem(t, 58, 150)
        mouseMove(stage, rest.x, rest.y)
        mouseMove(stage, rest.x + 1, rest.y)
        tryCompare(testCase, "previewsShown", 1)
        const before = previewsMade
        const list = findChild(t, "rowList")
        for (let i = 0; i < 12; ++i) {
            const y = list.contentY
            mouseWheel(stage, rest.x + 1, rest.y, 0, -120)
            verify(list.contentY > y, "the wheel scrolls")
            wait(20)
        }
        compare(previewsMade, before, "no preview while the rows move")
        tryCompare(testCase, "previewsShown", 1)
        compare(previewsMade, before + 1)
        mouseMove(stage, 590, 390)
        tryCompare(testCase, "previewsShown", 0)
    }

    // Every preview ever made, counted as it joins the overlay, and the ones
    // in it now, counted whenever a preview joins or leaves it (a count
    // sampled on a timer can be a frame or more behind).
    property int previewsMade: 0
    property int previewsShown: 0
    property var _seen: []
    Connections {
        target: overlayLayer
        function onChildrenChanged() {
            for (let i = 0; i < overlayLayer.children.length; ++i) {
                const c = overlayLayer.children[i]
                if (c.objectName === "artworkPreview" && testCase._seen.indexOf(c) < 0) {
                    testCase._seen.push(c)
                    ++testCase.previewsMade
                }
            }
            testCase.previewsShown = testCase.previews()
        }
    }
}
}
