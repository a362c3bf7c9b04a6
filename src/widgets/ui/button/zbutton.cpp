/*
 * Implements ZButton's setters and the form it hands to ButtonFrame. Each setter ignores an
 * unchanged value; otherwise it stores the value, emits its own signal and calls formChanged(), so
 * the frame reads form() again.
 */
#include "widgets/ui/button/zbutton.h"

ZButton::ZButton(QQuickItem* parent) : ButtonFrame(parent) {}

void ZButton::setIcon(const QString& icon) {
    if (_icon == icon)
        return;
    _icon = icon;
    emit iconChanged();
    formChanged();
}

void ZButton::setSvgAsset(const QString& svgAsset) {
    if (_svgAsset == svgAsset)
        return;
    _svgAsset = svgAsset;
    emit svgAssetChanged();
    formChanged();
}

void ZButton::setLoading(bool loading) {
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
    formChanged();
}

// With no loading, the content comes from icon, svgAsset and label. Icon "x" with label "Go" shows
// assets/icons/glyphs/x.svg beside the label. Icon "x" and svgAsset "a.svg" with no label show
// a.svg alone, with iconOnly true.
ButtonFrame::Form ZButton::form() const {
    const bool row = !_icon.isEmpty() && !label().isEmpty();
    const QString glyph = _icon.isEmpty() ? QString() : QStringLiteral("assets/icons/glyphs/%1.svg").arg(_icon);
    Form form;
    form.spinning = _loading;
    form.iconSource = row || _svgAsset.isEmpty() ? glyph : _svgAsset;
    form.iconShown = !_loading && !form.iconSource.isEmpty();
    form.labelShown = !_loading && (row || (_svgAsset.isEmpty() && _icon.isEmpty()));
    form.iconOnly = label().isEmpty() && (!_icon.isEmpty() || !_svgAsset.isEmpty());
    return form;
}
