import QtQuick
import Sonavell

// The one tooltip of a window, shown for whichever ZTooltip asked last.
Rectangle {
    id: presenter

    // The ZTooltip being shown, or null.
    property Item owner: null
    property alias message: label.text

    objectName: "tooltipPresenter"
    visible: false
    z: 1000000
    color: AppTheme.panel
    border.width: 1
    border.color: AppTheme.panelBorder
    radius: 0
    width: Math.ceil(label.implicitWidth) + 12
    height: Math.ceil(label.implicitHeight) + 6

    KitText {
        id: label
        x: 6
        y: 3
        font.pixelSize: 11
        color: AppTheme.panelText
    }

    function present(tip, text) {
        owner = tip
        message = text
        const area = parent
        const anchor = tip.mapToItem(area, 0, 0, tip.width, tip.height)
        const spot = TooltipLayer.place(anchor, Qt.size(width, height), Qt.size(area.width, area.height))
        x = spot.x
        y = spot.y
        visible = true
    }

    function dismiss(tip) {
        if (owner !== tip)
            return
        visible = false
        owner = null
    }
}
