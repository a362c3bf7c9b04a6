import QtQuick
import Sonavell

// The kit's two-state button: the SVG when given, else the label. The caller
// owns `active` and changes it after `tap`; the button never flips itself.
// Active, it ignores hover and the disabled flag.
ButtonFrame {
    id: root

    property string svgAsset
    property bool active: false

    _active: active
    _iconSource: svgAsset
    _iconShown: svgAsset !== ""
    _labelShown: svgAsset === ""
    _iconOnly: label === "" && svgAsset !== ""
}
