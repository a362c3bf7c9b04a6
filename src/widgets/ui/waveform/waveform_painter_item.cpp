/*
 * Draws the scrolling waveform into one node of vertex-coloured triangles. Each setter ignores an
 * unchanged value and requests a repaint only when the item is visible and has an area.
 * updatePaintNode() then rebuilds the whole ColorMesh through build(). build() takes the columns
 * from waveformColumns() and draws the peak silhouette, then the smoothed rms silhouette over it.
 * Each silhouette is split at the middle into a played and a coming colour, and a centre line and
 * the playhead are added last.
 */
#include "widgets/ui/waveform/waveform_painter_item.h"

#include "widgets/ui/waveform/waveform_columns.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// The part of a y(x) polyline inside lo <= x <= hi, cut exactly at the ends.
void clipX(const std::vector<QPointF>& in, double lo, double hi, std::vector<QPointF>& out) {
    out.clear();
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        const QPointF a = in[i], b = in[i + 1];
        // Segments wholly outside the range are skipped, and a segment crossing an end is cut
        // there by linear interpolation.
        if (b.x() < lo || a.x() > hi)
            continue;
        auto at = [&](double x) {
            // A vertical segment has no slope, so t = 0 takes a's y.
            const double t = b.x() == a.x() ? 0 : (x - a.x()) / (b.x() - a.x());
            return QPointF(x, a.y() + (b.y() - a.y()) * t);
        };
        const QPointF p = a.x() < lo ? at(lo) : a;
        const QPointF q = b.x() > hi ? at(hi) : b;
        // Adjacent segments share an end point, which is added once so that the line has no
        // doubled vertex.
        if (out.empty() || out.back() != p)
            out.push_back(p);
        out.push_back(q);
    }
}

// The rms edge: quadratic curves through the midpoints, controlled by each
// column's point, flattened.
void smoothEdge(const std::vector<QPointF>& pts, std::vector<QPointF>& out) {
    out.clear();
    if (pts.size() < 3) {
        out = pts;
        return;
    }
    out.reserve(pts.size() * 4);
    out.push_back(pts[0]);
    QPointF from = pts[0];
    for (size_t i = 1; i < pts.size(); ++i) {
        const QPointF ctrl = pts[i - 1];
        // Each curve runs from the previous midpoint to the next one, with the column point
        // between them as its control, so the edge passes near the columns but not through them.
        const QPointF to = (pts[i - 1] + pts[i]) / 2;
        // Gives about one straight piece per 2 px of curve, kept between 1 and 8; a 10 px span
        // gives 5 pieces.
        const int pieces = std::clamp(int(std::ceil((to.x() - from.x()) / 2.0)), 1, 8);
        for (int s = 1; s <= pieces; ++s) {
            const double t = double(s) / pieces, u = 1 - t;
            out.push_back(u * u * from + 2 * u * t * ctrl + t * t * to);
        }
        from = to;
    }
    // The curves stop at the last midpoint, so this final segment reaches the last column.
    out.push_back(pts.back());
}

void silhouette(ColorMesh& mesh, const std::vector<WaveformColumn>& cols, bool rms, double w, double h,
                const QColor& left, const QColor& right) {
    const double m = h / 2;
    // Scratch lines kept across frames: a repaint allocates nothing once
    // they have grown to the strip's width.
    thread_local std::vector<QPointF> edgeTop, edgeBottom, smoothTop, smoothBottom, t, b;
    edgeTop.clear();
    edgeBottom.clear();
    for (const WaveformColumn& c : cols) {
        const double v = rms ? c.rms : c.peak;
        // The factor 0.95 keeps a full-scale column slightly inside the strip's height.
        edgeTop.emplace_back(c.x, m - v * m * 0.95);
        edgeBottom.emplace_back(c.x, m + v * m * 0.95);
    }
    const std::vector<QPointF>* top = &edgeTop;
    const std::vector<QPointF>* bottom = &edgeBottom;
    if (rms) {
        smoothEdge(edgeTop, smoothTop);
        smoothEdge(edgeBottom, smoothBottom);
        top = &smoothTop;
        bottom = &smoothBottom;
    }
    // Both edges are cut at the same x, so each band's top and bottom lines span the same range.
    clipX(*top, 0, w / 2, t);
    clipX(*bottom, 0, w / 2, b);
    mesh.addBand(t, b, ColorRamp::solid(left));
    clipX(*top, w / 2, w, t);
    clipX(*bottom, w / 2, w, b);
    mesh.addBand(t, b, ColorRamp::solid(right));
}

} // namespace

WaveformPainterItem::WaveformPainterItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void WaveformPainterItem::_repaint() {
    // A hidden or zero-sized item skips the request; a later size change reaches this check again
    // through geometryChange().
    if (isVisible() && width() > 0 && height() > 0)
        update();
}

void WaveformPainterItem::setSummary(const WaveformSummary& s) {
    if (s == _summary)
        return;
    _summary = s;
    _repaint();
    emit summaryChanged();
}

void WaveformPainterItem::setProgress(double p) {
    if (p == _progress)
        return;
    _progress = p;
    _repaint();
    emit progressChanged();
}

void WaveformPainterItem::setColor(const QColor& c) {
    if (c == _color)
        return;
    _color = c;
    _repaint();
    emit colorChanged();
}

void WaveformPainterItem::setPxPerBucket(double b) {
    // NaN never equals itself, so without the isnan check every NaN write would repaint and emit.
    if (b == _pxPerBucket || (std::isnan(b) && std::isnan(_pxPerBucket)))
        return;
    _pxPerBucket = b;
    _repaint();
    emit pxPerBucketChanged();
}

void WaveformPainterItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        _repaint();
}

void WaveformPainterItem::build(ColorMesh& mesh, const WaveformData* data, double progress, const QColor& c, double b,
                                double w, double h) {
    if (!data || data->size() == 0 || !(w > 0) || !(h > 0))
        return;
    const std::vector<WaveformColumn> cols = waveformColumns(*data, progress, w, b);
    if (cols.empty())
        return;
    // Peak is drawn first, and rms goes over it in stronger alphas. Then come a faint centre line
    // and the 1.5 px playhead at w / 2.
    silhouette(mesh, cols, false, w, h, withAlpha(c, 95), withAlpha(c, 210));
    silhouette(mesh, cols, true, w, h, withAlpha(c, 125), withAlpha(c, 255));
    mesh.addRect(QRectF(0, h / 2 - 0.5, w, 1), ColorRamp::solid(withAlpha(c, 25)));
    mesh.addRect(QRectF(w / 2 - 0.75, 0, 1.5, h), ColorRamp::solid(withAlpha(c, 255)));
}

namespace {

QSGGeometryNode* meshNode() {
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    // The node owns its geometry and material, so deleting it in updatePaintNode() frees both.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

} // namespace

QSGNode* WaveformPainterItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QSGNode* root = old;
    if (!root) {
        root = new QSGNode;
        root->appendChildNode(meshNode());
    }
    auto* node = static_cast<QSGGeometryNode*>(root->firstChild());
    // setFringe gets half a device pixel in logical units, which is 0.25 at a ratio of 2.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    _mesh.clear();
    _mesh.setFringe(0.5 / dpr);
    // build() returns early on a null pointer, leaving the mesh empty and the node with no
    // vertices.
    build(_mesh, _summary.operator->(), _progress, _color, _pxPerBucket, width(), height());
    // The renderer leaves out a node whose geometry was empty and does not
    // take it back when vertices arrive (the strip is empty until the first
    // summary): a node that goes from empty to drawn is a new node.
    if (node->geometry()->vertexCount() == 0 && _mesh.vertexCount() > 0) {
        root->removeChildNode(node);
        delete node;
        node = meshNode();
        root->appendChildNode(node);
    }
    // The mesh is rebuilt on every update, and DirtyGeometry makes the renderer take the new
    // vertices.
    _mesh.copyTo(node->geometry());
    node->markDirty(QSGNode::DirtyGeometry);
    return root;
}
