#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <vector>

class QSGGeometry;

// A vertical colour ramp: stops at fractions 0..1 measured from `y0` (at 0)
// to `y1` (at 1), which may run upwards. A single stop is a solid colour.
struct ColorRamp {
    struct Stop {
        double at;
        QColor color;
    };
    std::vector<Stop> stops;
    double y0 = 0;
    double y1 = 1;

    static ColorRamp solid(const QColor& c) {
        ColorRamp r{{{0.0, c}}, 0, 1};
        r.solidPaint = paintOf(c);
        r.hasSolidPaint = true;
        return r;
    }
    bool isSolid() const { return stops.size() < 2; }
    QColor at(double y) const;
    // Premultiplied 0..255 channels of at(y).
    struct Paint {
        float r, g, b, a;
    };
    Paint paintAt(double y) const {
        if (hasSolidPaint)
            return solidPaint;
        return isSolid() ? paintOf(stops.empty() ? QColor(Qt::transparent) : stops.front().color) : paintOf(at(y));
    }
    // Set by solid(): a flat colour's vertices skip the QColor conversion.
    Paint solidPaint{};
    bool hasSolidPaint = false;
    static Paint paintOf(const QColor& c) {
        const float a = float(c.alphaF());
        return {float(c.redF()) * a * 255.0f, float(c.greenF()) * a * 255.0f, float(c.blueF()) * a * 255.0f,
                a * 255.0f};
    }
    // The y positions of the inner stops, sorted, strictly between lo and hi.
    void splitsBetween(double lo, double hi, std::vector<double>& out) const;
};

// Triangles with premultiplied vertex colours, built on the GUI thread and
// copied into a scene-graph geometry during sync. Edges get a fringe of
// `fringe` px (half a device pixel) that fades to transparent, which is the
// whole anti-aliasing: no multisampling is needed.
class ColorMesh {
public:
    struct Vertex {
        float x, y;
        unsigned char r, g, b, a;
    };

    void clear() { _vertices.clear(); }
    void setFringe(double f) { _fringe = f; }
    double fringe() const { return _fringe; }
    const std::vector<Vertex>& vertices() const { return _vertices; }
    int vertexCount() const { return int(_vertices.size()); }

    // An axis-aligned rectangle, split at the ramp's stops so that each
    // piece interpolates exactly between two stop colours.
    void addRect(const QRectF& r, const ColorRamp& ramp);
    // A filled disc (soft edge of one fringe).
    void addDisc(QPointF centre, double radius, const QColor& c);
    // A solid rectangle with rounded corners (radius clamped to half the
    // shorter side), anti-aliased like addRect.
    void addRoundedRect(const QRectF& r, double radius, const QColor& c);
    // Reserves room for `n` more vertices, growing geometrically: a mesh that
    // gains a few vertices a frame (a strip scrolling new columns in) would
    // otherwise reallocate and copy every vertex every frame.
    void reserveMore(size_t n) {
        const size_t want = _vertices.size() + n;
        if (want > _vertices.capacity())
            _vertices.reserve(std::max(want, 2 * _vertices.capacity()));
    }
    // The band between `top` and `bottom` along columns xs (each a y(x)
    // polyline, same length), top edge and bottom edge anti-aliased.
    void addBand(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom, const ColorRamp& ramp);
    // The area between the polyline and the horizontal line y = base.
    void addArea(const std::vector<QPointF>& curve, double base, const ColorRamp& ramp);
    // A polyline of the given width with round joins and round caps, covered
    // once wherever its bends allow; colour by the ramp at each vertex, the
    // segments split at the ramp's stops.
    void addStroke(const std::vector<QPointF>& points, double width, const ColorRamp& ramp);

    // Fills a ColoredPoint2D triangle geometry. The geometry is sized with
    // some room to spare (geometrySize), the rest degenerate (zero-area,
    // transparent) triangles, and keeps its size while the mesh fits and
    // needs more than half of it, so that a count changing by a little each
    // frame does not reallocate the buffer each frame. The spare room stays
    // small, as every vertex of it is still transformed and every triangle
    // set up each frame it is drawn.
    static int geometrySize(int vertexCount);
    void copyTo(QSGGeometry* geometry) const;

    static Vertex vertex(double x, double y, const QColor& c, double alphaScale = 1.0);
    // The same from a premultiplied colour; `k` (0..1) scales its alpha.
    static Vertex vertex(double x, double y, const ColorRamp::Paint& p, float k = 1.0f) {
        k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
        return {float(x), float(y), static_cast<unsigned char>(p.r * k + 0.5f),
                static_cast<unsigned char>(p.g * k + 0.5f), static_cast<unsigned char>(p.b * k + 0.5f),
                static_cast<unsigned char>(p.a * k + 0.5f)};
    }

private:
    // The widths of a stroke's arcs and the rotation by one arc step.
    struct Arc {
        double core, outer, step, cosStep, sinStep;
        float k;
    };
    // An arc around `centre` from the unit direction `from` to `to`, `angle`
    // radians towards positive angles (x towards y) for turn 1, the other
    // way for -1: a fan from `fanCentre` out to the core, and the fringe
    // beyond it fading out.
    void _strokeArc(const Arc& arc, QPointF centre, QPointF fanCentre, QPointF from, QPointF to, double angle,
                    int turn, const ColorRamp::Paint& paint);
    void _fillConvex(const QPointF* poly, size_t n, const ColorRamp& ramp);
    void _tri(const Vertex& a, const Vertex& b, const Vertex& c) {
        _vertices.push_back(a);
        _vertices.push_back(b);
        _vertices.push_back(c);
    }
    void _quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
        _tri(a, b, c);
        _tri(a, c, d);
    }

    std::vector<Vertex> _vertices;
    double _fringe = 0.5;
};
