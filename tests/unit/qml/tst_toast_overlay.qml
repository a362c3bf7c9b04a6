import QtQuick
import QtTest
import Sonavell

// The toast over a stand-in window: each text posted to ToastService shows
// and goes, the band never takes a click, and a long text wraps inside the
// window. Its clock is stepped by hand, not by wall time.
Item {
    id: page
    width: 600
    height: 400

    MouseArea {
        id: beneath
        property int clicks: 0
        anchors.fill: parent
        onClicked: clicks++
    }

    ToastOverlay {
        id: toast
        anchors.fill: parent
        Component.onCompleted: presenter.timerDriven = false
    }

    TestCase {
        name: "ToastOverlay"
        when: windowShown

        readonly property Item box: findChild(toast, "toastBox")
        readonly property Item text: findChild(toast, "toastText")

        function cleanup() {
            toast.presenter.advance(10000)
            tryCompare(box, "visible", false)
            beneath.clicks = 0
        }

        function test_showsAndGoes() {
            verify(!box.visible)
            ToastService.show("Playlist saved")
            compare(text.text, "Playlist saved")
            tryCompare(box, "opacity", 1, 1000)
            compare(box.mapToItem(page, 0, 0).y, 42)
            compare(box.mapToItem(page, 0, 0).x, (page.width - box.width) / 2)
            toast.presenter.advance(2599)
            compare(box.opacity, 1)
            toast.presenter.advance(1)
            tryCompare(box, "visible", false, 1000)
            compare(text.text, "Playlist saved") // kept while it fades out
        }

        function test_sameTextTwiceShowsTwice() {
            ToastService.show("Copied")
            toast.presenter.advance(2600)
            tryCompare(box, "visible", false, 1000)
            ToastService.show("Copied")
            verify(toast.presenter.shown)
            tryCompare(box, "opacity", 1, 1000)
        }

        function test_newerTextReplacesAtOnce() {
            ToastService.show("first")
            toast.presenter.advance(1000)
            ToastService.show("second")
            compare(text.text, "second")
            toast.presenter.advance(2599)
            verify(toast.presenter.shown)
            toast.presenter.advance(1)
            verify(!toast.presenter.shown)
        }

        function test_clickUnderTheToastReachesTheWindow() {
            ToastService.show("Click through me")
            tryCompare(box, "opacity", 1, 1000)
            const centre = box.mapToItem(page, box.width / 2, box.height / 2)
            mouseClick(page, centre.x, centre.y)
            compare(beneath.clicks, 1)
        }

        function test_longTextWrapsInsideTheWindow() {
            ToastService.show("A long message ".repeat(20))
            tryCompare(box, "opacity", 1, 1000)
            compare(box.width, page.width - 32)
            verify(text.lineCount > 1)
            // Shown as typed, never as markup.
            ToastService.show("<b>bold</b>")
            compare(text.textFormat, Text.PlainText)
            compare(text.text, "<b>bold</b>")
        }
    }
}
