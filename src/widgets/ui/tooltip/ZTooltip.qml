import QtQuick
import QtQuick.Controls
import Sonavell

// The hover text of the control it is declared in: shown 400 ms after the
// pointer comes onto the control, gone on leave or press. It listens through
// pointer handlers that take no grab, so the control's own handling is
// untouched, and it works on kit controls that are disabled (the kit's
// `disabled` leaves Item.enabled alone, so hover still arrives).
Item {
    id: tip

    property string message

    // Lies over the control's other children, so that presses reach it
    // before anything below can take them.
    anchors.fill: parent
    z: 10000

    // On the control itself, not on this item over it: a hover handler
    // here would take the hover from every item of the control below it,
    // whose own hover look would then never show (or never go).
    HoverHandler {
        id: hover
        parent: tip.parent
        onHoveredChanged: hovered ? TooltipLayer.arm(tip) : tip.hide()
    }

    // A PointHandler takes no grab; a TapHandler here would take the press
    // away from the control below.
    PointHandler {
        acceptedButtons: Qt.AllButtons
        // A press ends the tip until the pointer leaves and comes back.
        onActiveChanged: if (active) tip.hide()
    }

    property bool _shown: false
    property Item _presenter: null

    function show() {
        if (message === "" || !visible || !Window.window)
            return
        _presenter = TooltipLayer.presenterFor(Overlay.overlay, tip)
        if (!_presenter)
            return
        _presenter.present(tip, message)
        _shown = true
    }

    function hide() {
        TooltipLayer.disarm(tip)
        if (_presenter)
            _presenter.dismiss(tip)
        _shown = false
    }

    onMessageChanged: if (_shown) {
        if (message === "")
            hide()
        else
            _presenter.present(tip, message)
    }
    onVisibleChanged: if (!visible) hide()
    Component.onDestruction: hide()
}
