import QtQuick
import Sonavell

// The kit's push button. Content, in this order: the spinner while loading
// (a click still taps), icon and label side by side, the label or the glyph
// alone, else the SVG alone. `icon` names a symbol under
// assets/icons/glyphs/; `svgAsset` is an asset path ("assets/icons/...").
ButtonFrame {
    id: root

    property string icon
    property string svgAsset
    property bool loading: false

    readonly property bool _row: icon !== "" && label !== ""
    readonly property string _glyphSource: icon !== "" ? "assets/icons/glyphs/" + icon + ".svg" : ""

    _spinning: loading
    _iconSource: _row || svgAsset === "" ? _glyphSource : svgAsset
    _iconShown: !loading && _iconSource !== ""
    _labelShown: !loading && (_row || (svgAsset === "" && icon === ""))
    _iconOnly: label === "" && (icon !== "" || svgAsset !== "")
}
