import QtQuick
import Sonavell

// One line of text that fills the width its parent gives it and, when it
// does not fit, scrolls sideways as a marquee: the text, 60 px, the text
// again, moved left by one text-plus-gap per run at 45 px/s, the first run
// 2 s after it was set. The row is moved by a transform only, so a running
// marquee never lays text out again.
Item {
    id: root

    property string text
    property font font: Qt.font({ family: AppTheme.baseFont, pixelSize: 11 })
    property color color: AppTheme.panelText

    implicitWidth: lead.implicitWidth
    implicitHeight: lead.implicitHeight
    clip: true

    TickerMotion {
        id: motion
        objectName: "motion"
        text: root.text
        // The natural one-line width of the text in its style: the lead
        // copy's implicit width ignores its width and elision.
        textWidth: lead.implicitWidth
        availableWidth: root.width
        shown: root.visible && root.Window.window !== null
    }

    Item {
        id: strip
        objectName: "strip"
        height: root.height
        width: root.width
        transform: Translate { x: -motion.offset }

        Text {
            id: lead
            objectName: "lead"
            text: root.text
            font: root.font
            color: root.color
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            // Plain and marquee forms are unlimited and clipped by the root;
            // the ellipsis form is cut at the root's width.
            width: motion.form === TickerMotion.Ellipsis ? root.width : implicitWidth
            elide: motion.form === TickerMotion.Ellipsis ? Text.ElideRight : Text.ElideNone
        }

        Text {
            objectName: "follower"
            visible: motion.form === TickerMotion.Marquee
            x: lead.implicitWidth + motion.gap
            text: root.text
            font: root.font
            color: root.color
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
        }
    }

    FrameAnimation {
        running: motion.animating
        onTriggered: motion.advance(frameTime * 1000)
    }
}
