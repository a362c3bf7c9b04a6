/*
 * Implements ZToggleButton. Its setters skip unchanged values, emit their own signal and call
 * formChanged(). form() shows the SVG when one is set, else the label, and passes active through.
 */
#include "widgets/ui/button/ztoggle_button.h"

ZToggleButton::ZToggleButton(QQuickItem* parent) : ButtonFrame(parent) {}

void ZToggleButton::setSvgAsset(const QString& svgAsset) {
    if (_svgAsset == svgAsset)
        return;
    _svgAsset = svgAsset;
    emit svgAssetChanged();
    formChanged();
}

void ZToggleButton::setActive(bool active) {
    if (_active == active)
        return;
    _active = active;
    emit activeChanged();
    formChanged();
}

ButtonFrame::Form ZToggleButton::form() const {
    Form form;
    form.active = _active;
    form.iconSource = _svgAsset;
    form.iconShown = !_svgAsset.isEmpty();
    form.labelShown = _svgAsset.isEmpty();
    form.iconOnly = label().isEmpty() && !_svgAsset.isEmpty();
    return form;
}
