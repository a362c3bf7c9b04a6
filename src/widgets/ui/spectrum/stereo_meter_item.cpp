/*
 * Draws two vertical level bars with peak lines from a MeterState that onPcm feeds and stepFrame
 * advances once per display frame. componentComplete loads the stored size index and stored DAW
 * look, and cycleSize and flipStoredMode save them again. A dawMode set from QML overrides the
 * stored look while it holds a non-null value. stepFrame measures the new bar tops and peak lines
 * in device pixels against the Picture that the last updatePaintNode recorded, so a frame is
 * requested only when an edge moves visibly or appears or disappears. updatePaintNode rebuilds the
 * whole mesh on every call.
 */
#include "widgets/ui/spectrum/stereo_meter_item.h"

#include "player/audio_feeds.h"
#include "state/persistence_service.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

StereoMeterItem::StereoMeterItem(QQuickItem* parent) : VisualizerItem(parent) {}

double StereoMeterItem::widthForIndex(int index) {
    static constexpr double widths[] = {18, 36, 72};
    // Index 1 also gives 36, so an out-of-range stored index looks the same as the default size.
    return index >= 0 && index <= 2 ? widths[index] : 36.0;
}

void StereoMeterItem::componentComplete() {
    // The stored look first, then the size, applied together.
    const PersistenceService settings;
    const bool daw = settings.loadStereoMeterDawMode();
    const int index = settings.loadStereoMeterSizeIndex();
    // Captured before _storedDaw changes, so effectiveDawModeChanged fires only when the visible
    // look changes, and not when a QML dawMode hides the stored value.
    const bool wasDaw = effectiveDawMode();
    _storedDaw = daw;
    // The default _sizeIndex is 1, so a stored 1 emits nothing; the index is not clamped here, and
    // meterWidth falls back to 36 for an out-of-range value.
    if (index != _sizeIndex) {
        _sizeIndex = index;
        emit sizeIndexChanged();
        emit meterWidthChanged();
    }
    if (effectiveDawMode() != wasDaw)
        emit effectiveDawModeChanged();
    // The base call runs last; it connects the feeds and works out whether the item is shown.
    VisualizerItem::componentComplete();
}

void StereoMeterItem::setColor(const QColor& c) {
    if (c == _color)
        return;
    _color = c;
    // While the item is hidden this only marks it dirty; it is drawn once it is shown again.
    repaint();
    emit colorChanged();
}

void StereoMeterItem::setFixedWidth(double w) {
    if (w == _fixedWidth)
        return;
    _fixedWidth = w;
    // meterWidth and userSized both depend on _fixedWidth; userSized also notifies through
    // fixedWidthChanged. A negative width hands sizing back to the user.
    emit fixedWidthChanged();
    emit meterWidthChanged();
}

bool StereoMeterItem::effectiveDawMode() const {
    // An undefined or null dawMode falls back to the stored look; dawMode true overrides a stored
    // false.
    return _dawMode.isValid() && !_dawMode.isNull() ? _dawMode.toBool() : _storedDaw;
}

void StereoMeterItem::setDawMode(const QVariant& mode) {
    // The validity check treats a move between undefined and a value that compares equal to it as
    // a change.
    if (mode == _dawMode && mode.isValid() == _dawMode.isValid())
        return;
    const bool was = effectiveDawMode();
    _dawMode = mode;
    emit dawModeChanged();
    // dawModeChanged fires for every new value, but a repaint happens only when the effective look
    // changes.
    if (effectiveDawMode() != was) {
        repaint();
        emit effectiveDawModeChanged();
    }
}

void StereoMeterItem::cycleSize() {
    // With a fixed width, clicks do nothing.
    if (!userSized())
        return;
    // Clamping restarts the cycle from a bad stored index: 7 becomes 2 and then 0. In normal use
    // the cycle is 0, 1, 2, 0, that is 18, 36, 72 and 18 px.
    const int index = std::clamp(_sizeIndex, 0, 2);
    _sizeIndex = (index + 1) % 3;
    PersistenceService().saveStereoMeterSizeIndex(_sizeIndex);
    emit sizeIndexChanged();
    emit meterWidthChanged();
}

void StereoMeterItem::flipStoredMode() {
    if (!userSized())
        return;
    const bool was = effectiveDawMode();
    // The stored look flips and is saved even while a QML dawMode hides it; in that case nothing
    // is repainted.
    _storedDaw = !_storedDaw;
    PersistenceService().saveStereoMeterDawMode(_storedDaw);
    if (effectiveDawMode() != was) {
        repaint();
        emit effectiveDawModeChanged();
    }
}

StereoMeterItem::Picture StereoMeterItem::pictureOf(const MeterState& state, double heightPx) {
    Picture p;
    const MeterState::Channel* channels[] = {&state.left(), &state.right()};
    for (int i = 0; i < 2; ++i) {
        p.edges[2 * i] = channels[i]->level > 0 ? channels[i]->level * heightPx : -1;
        p.edges[2 * i + 1] = channels[i]->peak > 0.01 ? channels[i]->peak * heightPx : -1;
    }
    return p;
}

bool StereoMeterItem::Picture::differsFrom(const Picture& other) const {
    for (int i = 0; i < 4; ++i) {
        // An edge that appears or disappears always needs a frame.
        if ((edges[i] < 0) != (other.edges[i] < 0))
            return true;
        // 100.0 against 100.02 differs by 0.02, which is below 1/32, so no frame; two undrawn
        // edges differ by 0.
        if (std::abs(edges[i] - other.edges[i]) >= visibleStep)
            return true;
    }
    return false;
}

bool StereoMeterItem::stepFrame() {
    if (!_state.step())
        return false;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Measured in device pixels, like _painted, so that the two compare.
    return pictureOf(_state, height() * dpr).differsFrom(_painted);
}

void StereoMeterItem::onPcm(const PcmBlock& block) {
    _state.feed(block.samples.constData(), int(block.samples.size()), block.channels);
}

QSGNode* StereoMeterItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    const double w = width(), h = height();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Recorded as drawn, so that later stepFrame calls compare against this frame.
    _painted = pictureOf(_state, h * dpr);
    _mesh.clear();
    // Half a device pixel, in logical units.
    _mesh.setFringe(0.5 / dpr);
    if (w > 0 && h > 0) {
        const bool daw = effectiveDawMode();
        // Two bars with a 4 px gap: w 36 gives bw 16, and the right bar starts at x 20.
        const double bw = (w - 4) / 2;
        QColor track = _color;
        // The track is the colour at 6% of its own alpha.
        track.setAlphaF(_color.alphaF() * 0.06f);
        QColor top = _color;
        top.setAlpha(255);
        // The bar's floor colour is 65% of the opaque top colour.
        const QColor bottom = QColor::fromRgbF(top.redF() * 0.65f, top.greenF() * 0.65f, top.blueF() * 0.65f, 1.0f);
        // The DAW ramp spans the whole height from h up to 0, so a colour belongs to a height, not
        // to a bar's length.
        const ColorRamp dawRamp{{{0.0, QColor::fromRgba(0xFF00C853)},
                                 {0.7, QColor::fromRgba(0xFF00C853)},
                                 {0.85, QColor::fromRgba(0xFFFFD600)},
                                 {0.95, QColor::fromRgba(0xFFF44336)},
                                 {1.0, QColor::fromRgba(0xFFF44336)}},
                                h,
                                0};
        const MeterState::Channel* channels[] = {&_state.left(), &_state.right()};
        for (int i = 0; i < 2; ++i) {
            const double x = i == 0 ? 0 : bw + 4;
            _mesh.addRect(QRectF(x, 0, bw, h), ColorRamp::solid(track));
            const double v = channels[i]->level;
            if (v > 0) {
                const double y = h - v * h;
                // Outside DAW mode, the ramp spans only the bar, from the top colour at its top to
                // the darker colour at the floor.
                _mesh.addRect(QRectF(x, y, bw, h - y), daw ? dawRamp : ColorRamp{{{0, top}, {1, bottom}}, y, h});
            }
            const double p = channels[i]->peak;
            if (p > 0.01) {
                // These peak thresholds (0.7 and 0.9) are separate from the ramp's stops.
                const QColor line = !daw      ? top
                                    : p >= 0.9 ? QColor::fromRgba(0xFFF44336)
                                    : p >= 0.7 ? QColor::fromRgba(0xFFFFD600)
                                               : QColor::fromRgba(0xFF00C853);
                // A 2 px line just above the peak height; a peak of 1 puts it at y -2.
                _mesh.addRect(QRectF(x, h - p * h - 2, bw, 2), ColorRamp::solid(line));
            }
        }
    }
    // The mesh is copied even when it is empty, so a zero-sized item clears its old drawing.
    _mesh.copyTo(node->geometry());
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
