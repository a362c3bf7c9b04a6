/*
 * A Qt Quick item that keeps an AnalyzerState, feeds it spectrum bands and PCM blocks, and draws
 * it as one texture under one vertex-coloured mesh. Each property setter returns early on an
 * unchanged value, stores it, passes it to the state where the state has one, and emits its
 * signal. Each paint clears the item's ColorMesh, has AnalyzerPainter fill it (and, for the glow
 * and waterfall looks, make an image), then copies the mesh into the geometry and turns the image
 * into the texture. Clicks are taken only while `_takesPointer` is set, which follows both
 * `_interactive` and shown(); a left press and release inside the item advances the look.
 */
#include "widgets/ui/spectrum/spectrum_analyzer_item.h"

#include "player/audio_feeds.h"
#include "widgets/ui/spectrum/analyzer_painter.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGSimpleTextureNode>
#include <QSGVertexColorMaterial>

using Sonavell::SpectrumType;

namespace {

// Child 0: the texture (waterfall cells or the glow's halo); child 1: the
// vertex-coloured triangles on top.
struct AnalyzerNode : QSGNode {
    // Both children are created together on the first paint and reused on every later one.
    QSGSimpleTextureNode* texture = nullptr;
    QSGGeometryNode* mesh = nullptr;
};

} // namespace

SpectrumAnalyzerItem::SpectrumAnalyzerItem(QQuickItem* parent) : VisualizerItem(parent) {
    // No button is accepted until _updatePointer() finds the item interactive and shown.
    setAcceptedMouseButtons(Qt::NoButton);
    connect(this, &VisualizerItem::shownChanged, this, &SpectrumAnalyzerItem::_updatePointer);
}

void SpectrumAnalyzerItem::_updatePointer() {
    const bool takes = _interactive && shown();
    // The buttons change and takesPointerChanged fires only when the derived value actually flips.
    if (takes == _takesPointer)
        return;
    _takesPointer = takes;
    setAcceptedMouseButtons(takes ? Qt::LeftButton : Qt::NoButton);
    emit takesPointerChanged();
}

void SpectrumAnalyzerItem::_changed() {
    // Used by the setters that change what is drawn; setDecay calls neither of these, and
    // setSmoothing only wake().
    wake();
    repaint();
}

void SpectrumAnalyzerItem::setColor(const QColor& c) {
    if (c == _color)
        return;
    _color = c;
    _changed();
    emit colorChanged();
}

void SpectrumAnalyzerItem::setBarCount(int n) {
    if (n == _barCount)
        return;
    _barCount = n;
    _state.setBarCount(n);
    _changed();
    emit barCountChanged();
}

void SpectrumAnalyzerItem::setDecay(double d) {
    if (d == _decay)
        return;
    _decay = d;
    // No _changed() here: the value reaches only `_state`.
    _state.setDecay(d);
    emit decayChanged();
}

void SpectrumAnalyzerItem::setSmoothing(double s) {
    if (s == _smoothing)
        return;
    _smoothing = s;
    _state.setSmoothing(s);
    wake();
    emit smoothingChanged();
}

void SpectrumAnalyzerItem::setDawMode(bool on) {
    if (on == _dawMode)
        return;
    _dawMode = on;
    _changed();
    emit dawModeChanged();
}

void SpectrumAnalyzerItem::setInteractive(bool on) {
    if (on == _interactive)
        return;
    _interactive = on;
    _updatePointer();
    emit interactiveChanged();
}

void SpectrumAnalyzerItem::setType(SpectrumType type) {
    if (type == _state.type())
        return;
    _state.setType(type);
    _changed();
    emit typeChanged();
}

void SpectrumAnalyzerItem::cycle() {
    // Relies on the looks being numbered from 0 with waterfall last: from waterfall, (waterfall +
    // 1) modulo (waterfall + 1) gives 0.
    const int next = (int(_state.type()) + 1) % (int(SpectrumType::waterfall) + 1);
    setType(SpectrumType(next));
    // typeChosen fires on each click, apart from typeChanged, which setType() emits only for a
    // real change.
    emit typeChosen(SpectrumType(next));
}

void SpectrumAnalyzerItem::mousePressEvent(QMouseEvent* event) {
    if (!_takesPointer || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Accepting the press is what lets this item receive the matching release.
    event->accept();
}

void SpectrumAnalyzerItem::mouseReleaseEvent(QMouseEvent* event) {
    if (!_takesPointer || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A release outside the item ends the click without changing the look.
    if (contains(event->position()))
        cycle();
}

void SpectrumAnalyzerItem::onSpectrum(const SpectrumFrame& frame) { _state.feedSpectrum(frame.bands); }

void SpectrumAnalyzerItem::onPcm(const PcmBlock& block) { _state.feedPcm(block.samples, block.channels); }

QSGNode* SpectrumAnalyzerItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // `old` is null on the first paint, and otherwise a node built in this function.
    auto* node = static_cast<AnalyzerNode*>(old);
    if (!node) {
        node = new AnalyzerNode;
        node->texture = new QSGSimpleTextureNode;
        node->texture->setOwnsTexture(true);
        node->texture->setFiltering(QSGTexture::Nearest);
        node->appendChildNode(node->texture);
        node->mesh = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->mesh->setGeometry(geometry);
        node->mesh->setFlag(QSGNode::OwnsGeometry);
        node->mesh->setMaterial(new QSGVertexColorMaterial);
        node->mesh->setFlag(QSGNode::OwnsMaterial);
        node->appendChildNode(node->mesh);
    }
    const double w = width(), h = height();
    // Without a window the ratio falls back to 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    _mesh.clear();
    // Half a device pixel in item units: a ratio of 2 gives a fringe of 0.25.
    _mesh.setFringe(0.5 / dpr);
    QImage image;
    const std::vector<double>& bars = _state.bars();
    switch (_state.type()) {
    case SpectrumType::bars:
        AnalyzerPainter::bars(_mesh, bars, w, h, _color, _dawMode);
        break;
    case SpectrumType::peakHold:
        AnalyzerPainter::peakHold(_mesh, bars, _state.peaks(), w, h, _color, _dawMode);
        break;
    case SpectrumType::dots:
        AnalyzerPainter::dots(_mesh, bars, w, h, _color, _dawMode);
        break;
    case SpectrumType::filledWave:
        AnalyzerPainter::filledWave(_mesh, bars, w, h, _color, _dawMode);
        break;
    case SpectrumType::glowCurve:
        image = AnalyzerPainter::glowImage(bars, w, h, _color, _dawMode);
        AnalyzerPainter::glowStroke(_mesh, bars, w, h, _color, _dawMode);
        break;
    case SpectrumType::oscilloscope:
        AnalyzerPainter::oscilloscope(_mesh, _state.samples(), _state.channels(), w, h, _color, _dawMode);
        break;
    case SpectrumType::waterfall:
        // The waterfall image is made only for a non-empty item.
        if (w > 0 && h > 0)
            image = AnalyzerPainter::waterfallImage(_state, _color, _dawMode);
        break;
    }
    QSGTexture* texture = image.isNull() || !window() ? nullptr : window()->createTextureFromImage(image);
    if (texture) {
        node->texture->setTexture(texture);
        node->texture->setRect(0, 0, w, h);
        // Nearest keeps the waterfall's cells sharp-edged; linear smooths the glow's halo as it is
        // stretched over the item.
        node->texture->setFiltering(_state.type() == SpectrumType::waterfall ? QSGTexture::Nearest
                                                                             : QSGTexture::Linear);
    } else {
        // A 1x1 transparent texture keeps the node valid without drawing.
        QImage none(1, 1, QImage::Format_RGBA8888_Premultiplied);
        none.fill(Qt::transparent);
        node->texture->setTexture(window() ? window()->createTextureFromImage(none) : nullptr);
        // A zero rect leaves the texture child with nothing to draw.
        node->texture->setRect(0, 0, 0, 0);
    }
    // Both children are marked dirty every paint, as the texture and mesh are rebuilt each time.
    node->texture->markDirty(QSGNode::DirtyMaterial | QSGNode::DirtyGeometry);
    // copyTo() sizes the geometry with spare room and fills the rest with degenerate triangles,
    // per ColorMesh.
    _mesh.copyTo(node->mesh->geometry());
    node->mesh->markDirty(QSGNode::DirtyGeometry);
    return node;
}
