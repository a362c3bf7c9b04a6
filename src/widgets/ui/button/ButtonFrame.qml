import QtQuick
import Sonavell

// What ZButton and ZToggleButton share: the variant's measures, the hover
// state, the colour table and the centred content (icon, label or spinner).
// Every colour is the one base colour: red, green and blue come from it and
// each part's alpha is carried as opacity, so an accent step re-evaluates one
// colour binding per part and no part needs a colour of its own.
//
// A plain Item: never in the Tab chain, no key handling. "disabled" is the
// kit's own flag (Item.enabled would also silence the hover text).
Item {
    id: root

    property string label
    property bool disabled: false
    property int variant: ButtonVariant.defaultVariant
    property color color: AppState.displayedAccent
    property string tooltip

    // A primary click while not disabled (also while loading).
    signal tap()

    // The hover look follows the pointer: a button disabled while hovered and
    // re-enabled after the pointer left shows none.
    readonly property bool hovered: !disabled && pointer.containsMouse

    // Filled in by the two buttons.
    property string _iconSource
    property bool _iconShown: false
    property bool _labelShown: true
    property bool _spinning: false
    property bool _active: false
    property bool _iconOnly: false

    readonly property bool _ghost: variant === ButtonVariant.ghost
    readonly property int _height: [22, 28, 32, 44, 22][variant]
    readonly property int _iconSize: [12, 14, 18, 30, 18][variant]
    readonly property int _fontSize: [11, 12, 12, 12, 11][variant]
    readonly property real _spinnerSide: _iconSize / 2

    readonly property int _contentAlpha: _active || hovered ? 255 : disabled ? 80 : 220
    readonly property int _backgroundAlpha: _active ? (_ghost ? 30 : 20) : hovered ? 20 : _ghost ? 0 : 10
    readonly property int _borderAlpha: _ghost ? 0 : _active ? 170 : 60
    // The base colour made opaque: the parts set their own alpha.
    readonly property color _base: Kit.alpha(color, 255)

    readonly property real _contentWidth: _spinning ? _spinnerSide
        : (_iconShown ? _iconSize : 0) + (_iconShown && _labelShown ? 6 : 0)
          + (_labelShown ? caption.implicitWidth : 0)

    implicitHeight: _height
    implicitWidth: _iconOnly ? _height : _contentWidth + 20

    // Inside the border, so that border and fill never overlap.
    Rectangle {
        objectName: "background"
        anchors.fill: parent
        anchors.margins: root._ghost ? 0 : 1
        color: root._base
        opacity: root._backgroundAlpha / 255
        visible: root._backgroundAlpha > 0
    }

    Rectangle {
        objectName: "border"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: root._base
        opacity: root._borderAlpha / 255
        visible: root._borderAlpha > 0
    }

    KitIcon {
        id: glyph
        objectName: "icon"
        x: Math.round((root.width - root._contentWidth) / 2)
        anchors.verticalCenter: parent.verticalCenter
        size: root._iconSize
        source: root._iconShown ? root._iconSource : ""
        color: root._base
        opacity: root._contentAlpha / 255
        visible: root._iconShown
    }

    KitText {
        id: caption
        objectName: "label"
        x: Math.round((root.width - root._contentWidth) / 2) + (root._iconShown ? root._iconSize + 6 : 0)
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font.pixelSize: root._fontSize
        font.weight: Font.DemiBold
        color: root._base
        opacity: root._contentAlpha / 255
        visible: root._labelShown
    }

    KitSpinner {
        objectName: "spinner"
        anchors.centerIn: parent
        size: root._spinnerSide
        stroke: 2
        color: root._base
        opacity: root._contentAlpha / 255
        visible: root._spinning
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.ArrowCursor
        onClicked: if (!root.disabled) root.tap()
    }

    // Made only for buttons that have a hover text, so a table full of
    // plain buttons carries no tooltip items.
    Loader {
        anchors.fill: parent
        z: 10000
        active: root.tooltip !== ""
        sourceComponent: ZTooltip { message: root.tooltip }
    }
}
