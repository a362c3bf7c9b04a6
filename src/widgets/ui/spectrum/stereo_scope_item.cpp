/*
 * Draws a goniometer from a ScopeState that onPcm feeds, with the playing state taken from the
 * AudioService. The paint tree is built once as three children in a fixed order: grid mesh, cloud
 * image node, correlation-bar mesh. updatePaintNode finds these children by position. The grid is
 * rebuilt only when the size or colour changes, and gridBuilds counts those rebuilds. The cloud is
 * stamped into a DotCanvas and uploaded as a new texture only when stepFrame or setColor marked it
 * stale or the canvas size or pixel ratio changed, and cloudStamps counts those stamps. The bar is
 * rebuilt on every paint.
 */
#include "widgets/ui/spectrum/stereo_scope_item.h"

#include "playback/audio_service.h"
#include "player/audio_feeds.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// cos 45°, for the diagonal grid lines.
constexpr double diag = 0.70710678;

// Scales the colour's own alpha instead of replacing it.
QColor faded(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

// The node owns its geometry and material, so deleting the node frees both.
QSGGeometryNode* meshNode() {
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

void circle(ColorMesh& mesh, QPointF c, double r, double width, const QColor& color) {
    std::vector<QPointF> pts;
    // About 1.5 segments per pixel of radius, within 24 to 180: r 40 gives 60, r 10 gives 24 and r
    // 200 gives 180.
    const int segments = std::clamp(int(r * 1.5), 24, 180);
    // The loop includes i == segments, so the last point repeats the first and closes the stroke.
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * std::numbers::pi * i / segments;
        pts.emplace_back(c.x() + std::cos(a) * r, c.y() + std::sin(a) * r);
    }
    mesh.addStroke(pts, width, ColorRamp::solid(color));
}

} // namespace

StereoScopeItem::StereoScopeItem(QQuickItem* parent) : VisualizerItem(parent) {}

void StereoScopeItem::setColor(const QColor& c) {
    if (c == _color)
        return;
    _color = c;
    // The colour is baked into the cloud texture, so the cloud must be stamped again.
    _cloudStale = true;
    repaint();
    emit colorChanged();
}

bool StereoScopeItem::stepFrame() {
    if (!_state.step())
        return false;
    // Moved points force a frame; the bar check is skipped because the paint redraws the bar
    // anyway.
    if (_state.takeCloudMoved()) {
        _cloudStale = true;
        return true;
    }
    // The bar's end lies half the track width times the correlation from
    // the centre; a move of less than a few 255ths of its edge pixel shows
    // nothing new.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The track is 70% of the width, as in updatePaintNode. At w 200 and dpr 1, halfTrack is 70,
    // so a change of 0.0005 moves the end 0.035 px, which is at least 1/32, so a frame is
    // requested.
    const double halfTrack = width() * 0.7 / 2 * dpr;
    const double c = _state.correlation();
    return std::abs(c - _paintedCorrelation) * halfTrack >= 1.0 / 32 ||
           ScopeState::correlationColor(c, _color) != ScopeState::correlationColor(_paintedCorrelation, _color);
}

void StereoScopeItem::onPcm(const PcmBlock& block) {
    _state.feed(block.samples.constData(), int(block.samples.size()), block.channels);
}

void StereoScopeItem::onPlaybackChanged() {
    if (!audioService())
        return;
    // Waking lets the clock advance the state after the playing flag changes.
    _state.setPlaying(audioService()->state() == Sonavell::AudioPlayerState::playing);
    wake();
}

QSGNode* StereoScopeItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QSGNode* root = old;
    if (!root) {
        root = new QSGNode;
        root->appendChildNode(meshNode()); // grid
        QSGImageNode* cloud = window()->createImageNode();
        cloud->setOwnsTexture(true);
        // The texture maps one to one onto device pixels, so nearest filtering keeps dots sharp.
        cloud->setFiltering(QSGTexture::Nearest);
        root->appendChildNode(cloud);
        root->appendChildNode(meshNode()); // the correlation bar
    }
    // The children are found in the order they were appended when the tree was built.
    auto* gridNode = static_cast<QSGGeometryNode*>(root->firstChild());
    auto* cloudNode = static_cast<QSGImageNode*>(gridNode->nextSibling());
    auto* barNode = static_cast<QSGGeometryNode*>(root->lastChild());
    const double w = width(), h = height();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The bottom 14 px are kept for the 6 px bar. With w 300 and h 214, plot is 200, d is 200 and
    // r is 96.
    const double plot = std::max(h - 14, 0.0);
    const double d = std::min(w, plot);
    const QPointF c(w / 2, plot / 2);
    const double r = d / 2 * 0.96;
    // The grid depends only on the size and colour, so frames that move the cloud or the bar reuse
    // it.
    if (QSizeF(w, h) != _gridSize || _color != _gridColor) {
        _gridSize = QSizeF(w, h);
        _gridColor = _color;
        ++_gridBuilds;
        _grid.clear();
        _grid.setFringe(0.5 / dpr);
        if (r > 0) {
            circle(_grid, c, r, 0.8, faded(_color, 0.18));
            circle(_grid, c, r / 2, 0.8, faded(_color, 0.10));
            const ColorRamp line = ColorRamp::solid(faded(_color, 0.18));
            // The vertical, horizontal and both 45° axes, all through the centre.
            _grid.addStroke({{c.x(), c.y() - r}, {c.x(), c.y() + r}}, 0.8, line);
            _grid.addStroke({{c.x() - r, c.y()}, {c.x() + r, c.y()}}, 0.8, line);
            _grid.addStroke({{c.x() - diag * r, c.y() - diag * r}, {c.x() + diag * r, c.y() + diag * r}}, 0.8, line);
            _grid.addStroke({{c.x() + diag * r, c.y() - diag * r}, {c.x() - diag * r, c.y() + diag * r}}, 0.8, line);
        }
        // The grid is copied even when r is 0 or less, which clears old grid lines.
        _grid.copyTo(gridNode->geometry());
        gridNode->markDirty(QSGNode::DirtyGeometry);
    }

    // The cloud, stamped in device pixels over the plot, again only when its
    // points, colour or size changed (a frame for the correlation bar alone
    // keeps the picture). The image node always has a texture: a pixel's
    // worth while there is no plot.
    const QSize canvas = QSize(int(std::ceil(w * dpr)), int(std::ceil(plot * dpr))).expandedTo(QSize(1, 1));
    // The canvas is at least 1x1, so there is always an image to upload.
    if (_cloudStale || canvas != _cloud.size() || dpr != _cloudDpr || !cloudNode->texture()) {
        _cloudStale = false;
        _cloudDpr = dpr;
        ++_cloudStamps;
        _cloud.reset(canvas);
        if (w > 0 && plot > 0) {
            const int count = _state.count();
            for (int i = 0; i < count; ++i) {
                // Points outside the unit circle are pulled onto it: side 1.2 and mid 1.6 give
                // length 2, which becomes 0.6 and 0.8.
                double side = _state.side(i), mid = _state.mid(i);
                const double len = std::sqrt(side * side + mid * mid);
                if (len > 1) {
                    side /= len;
                    mid /= len;
                }
                // Opacity falls linearly from 0.59 at index 0 towards 0.04; with 100 points, index
                // 50 gets 0.315.
                const double opacity = (1.0 - double(i) / count) * 0.55 + 0.04;
                // Positive side goes left and positive mid goes up. The point is scaled by dpr
                // into canvas pixels.
                _cloud.addDot(QPointF(c.x() - side * r, c.y() - mid * r) * dpr, 0.9 * dpr, 0.5,
                              faded(_color, opacity));
            }
        }
        // A new texture for a new picture: it is a few kilobytes. The one it
        // replaces was drawn by the last frame and is done with.
        QSGTexture* previous = cloudNode->texture();
        // Ownership is off while the texture is swapped and on again for the new one, and the old
        // texture is deleted once by hand.
        cloudNode->setOwnsTexture(false);
        cloudNode->setTexture(window()->createTextureFromImage(_cloud.image()));
        cloudNode->setOwnsTexture(true);
        delete previous;
        // The rect is in logical pixels; because the canvas was rounded up, w 100.3 at dpr 2 gives
        // 201 px, which is 100.5 logical.
        cloudNode->setRect(QRectF(0, 0, canvas.width() / dpr, canvas.height() / dpr));
        cloudNode->setSourceRect(QRectF(QPointF(0, 0), QSizeF(canvas)));
    }

    _bar.clear();
    _bar.setFringe(0.5 / dpr);
    if (w > 0 && h > 0) {
        // The track is centred: w 200 gives a track of 140 starting at 30.
        const double track = w * 0.7;
        const double left = (w - track) / 2;
        _bar.addRoundedRect(QRectF(left, h - 6, track, 6), 2, faded(_color, 0.08));
        const double corr = _state.correlation();
        // Recorded so that stepFrame measures movement from this drawn value.
        _paintedCorrelation = corr;
        const double len = track / 2 * corr;
        // Positive correlation grows right from the centre and negative grows left: -0.5 with
        // track 140 gives a rect from 65 to 100.
        const QRectF bar = len >= 0 ? QRectF(w / 2, h - 6, len, 6) : QRectF(w / 2 + len, h - 6, -len, 6);
        _bar.addRoundedRect(bar, 2, ScopeState::correlationColor(corr, _color));
        // A thin tick marks zero correlation at the centre.
        _bar.addRect(QRectF(w / 2 - 0.4, h - 6, 0.8, 6), ColorRamp::solid(faded(_color, 0.15)));
    }
    _bar.copyTo(barNode->geometry());
    barNode->markDirty(QSGNode::DirtyGeometry);
    return root;
}
