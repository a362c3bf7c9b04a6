#include "widgets/ui/spectrum/color_mesh.h"

#include <QSGGeometry>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

QColor ColorRamp::at(double y) const {
    if (stops.empty())
        return Qt::transparent;
    if (stops.size() == 1 || y1 == y0)
        return stops.front().color;
    const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
    if (t <= stops.front().at)
        return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            const double span = b.at - a.at;
            const double u = span > 0 ? (t - a.at) / span : 1.0;
            auto mix = [u](double p, double q) { return p + (q - p) * u; };
            return QColor::fromRgbF(float(mix(a.color.redF(), b.color.redF())),
                                    float(mix(a.color.greenF(), b.color.greenF())),
                                    float(mix(a.color.blueF(), b.color.blueF())),
                                    float(mix(a.color.alphaF(), b.color.alphaF())));
        }
    }
    return stops.back().color;
}

void ColorRamp::splitsBetween(double lo, double hi, std::vector<double>& out) const {
    out.clear();
    if (isSolid())
        return;
    for (const Stop& s : stops) {
        const double y = y0 + (y1 - y0) * s.at;
        if (y > lo && y < hi)
            out.push_back(y);
    }
    std::sort(out.begin(), out.end());
}

ColorMesh::Vertex ColorMesh::vertex(double x, double y, const QColor& c, double alphaScale) {
    const double a = std::clamp(c.alphaF() * alphaScale, 0.0, 1.0);
    auto ch = [a](double v) { return static_cast<unsigned char>(std::lround(v * a * 255.0)); };
    return {float(x), float(y), ch(c.redF()), ch(c.greenF()), ch(c.blueF()),
            static_cast<unsigned char>(std::lround(a * 255.0))};
}

namespace {

// Convex polygon clipped to lo <= y <= hi (Sutherland-Hodgman on two lines).
void clipBand(const std::vector<QPointF>& in, double lo, double hi, std::vector<QPointF>& out) {
    std::vector<QPointF> tmp;
    auto clip = [](const std::vector<QPointF>& src, std::vector<QPointF>& dst, double y, bool keepBelow) {
        dst.clear();
        const size_t n = src.size();
        for (size_t i = 0; i < n; ++i) {
            const QPointF& p = src[i];
            const QPointF& q = src[(i + 1) % n];
            const bool pin = keepBelow ? p.y() >= y : p.y() <= y;
            const bool qin = keepBelow ? q.y() >= y : q.y() <= y;
            if (pin)
                dst.push_back(p);
            if (pin != qin) {
                const double t = (y - p.y()) / (q.y() - p.y());
                dst.emplace_back(p.x() + (q.x() - p.x()) * t, y);
            }
        }
    };
    clip(in, tmp, lo, true);
    clip(tmp, out, hi, false);
}

} // namespace

void ColorMesh::_fillConvex(const std::vector<QPointF>& poly, const ColorRamp& ramp) {
    if (poly.size() < 3)
        return;
    double lo = poly[0].y(), hi = poly[0].y();
    for (const QPointF& p : poly) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    thread_local std::vector<double> splits;
    ramp.splitsBetween(lo, hi, splits);
    auto fan = [&](const std::vector<QPointF>& piece) {
        if (piece.size() < 3)
            return;
        const Vertex v0 = vertex(piece[0].x(), piece[0].y(), ramp.at(piece[0].y()));
        for (size_t i = 1; i + 1 < piece.size(); ++i)
            _tri(v0, vertex(piece[i].x(), piece[i].y(), ramp.at(piece[i].y())),
                 vertex(piece[i + 1].x(), piece[i + 1].y(), ramp.at(piece[i + 1].y())));
    };
    if (splits.empty()) {
        fan(poly);
        return;
    }
    thread_local std::vector<QPointF> piece;
    double from = lo;
    for (size_t i = 0; i <= splits.size(); ++i) {
        const double to = i < splits.size() ? splits[i] : hi;
        clipBand(poly, from, to, piece);
        fan(piece);
        from = to;
    }
}

void ColorMesh::addRect(const QRectF& r, const ColorRamp& ramp) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const double f = _fringe;
    // Thinner than two fringes: the core vanishes and the whole rect fades
    // with its coverage, so a hairline keeps its weight.
    const double cover = std::min(1.0, std::min(r.width(), r.height()) / (2 * f));
    const double l = r.left() + f, rr = r.right() - f, t = r.top() + f, b = r.bottom() - f;
    const double cl = std::min(l, r.center().x()), cr = std::max(rr, r.center().x());
    const double ct = std::min(t, r.center().y()), cb = std::max(b, r.center().y());
    const double ol = r.left() - f, orr = r.right() + f, ot = r.top() - f, ob = r.bottom() + f;
    if (cover >= 1.0) {
        _fillConvex({{cl, ct}, {cr, ct}, {cr, cb}, {cl, cb}}, ramp);
    }
    auto v = [&](double x, double y, double k) { return vertex(x, y, ramp.at(y), k); };
    const double k = cover;
    // The fringe ring: left and right columns split at the ramp's stops.
    thread_local std::vector<double> splits;
    ramp.splitsBetween(ct, cb, splits);
    double y = ct;
    for (size_t i = 0; i <= splits.size(); ++i) {
        const double y2 = i < splits.size() ? splits[i] : cb;
        _quad(v(ol, y, 0), v(cl, y, k), v(cl, y2, k), v(ol, y2, 0));
        _quad(v(cr, y, k), v(orr, y, 0), v(orr, y2, 0), v(cr, y2, k));
        y = y2;
    }
    _quad(v(ol, ot, 0), v(orr, ot, 0), v(cr, ct, k), v(cl, ct, k));
    _quad(v(cl, cb, k), v(cr, cb, k), v(orr, ob, 0), v(ol, ob, 0));
}

void ColorMesh::addDisc(QPointF c, double radius, const QColor& color) {
    if (radius <= 0)
        return;
    const double outer = radius + _fringe;
    const double inner = std::max(radius - _fringe, 0.0);
    const int segments = std::clamp(int(std::ceil(outer * 2.5)), 6, 48);
    const Vertex centre = vertex(c.x(), c.y(), color, inner > 0 ? 1.0 : radius / outer);
    auto ring = [&](int i, double r, double k) {
        const double a = 2 * std::numbers::pi * i / segments;
        return vertex(c.x() + std::cos(a) * r, c.y() + std::sin(a) * r, color, k);
    };
    for (int i = 0; i < segments; ++i) {
        if (inner > 0) {
            const Vertex a = ring(i, inner, 1), b = ring(i + 1, inner, 1);
            _tri(centre, a, b);
            _quad(a, ring(i, outer, 0), ring(i + 1, outer, 0), b);
        } else {
            _tri(centre, ring(i, outer, 0), ring(i + 1, outer, 0));
        }
    }
}

void ColorMesh::addBand(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom, const ColorRamp& ramp) {
    const size_t n = std::min(top.size(), bottom.size());
    if (n < 2)
        return;
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF &a = top[i], &b = top[i + 1], &c = bottom[i + 1], &d = bottom[i];
        if (c.y() - b.y() <= 0 && d.y() - a.y() <= 0)
            continue;
        _fillConvex({a, b, c, d}, ramp);
    }
    const double f = _fringe;
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF &a = top[i], &b = top[i + 1];
        _quad(vertex(a.x(), a.y() - f, ramp.at(a.y()), 0), vertex(b.x(), b.y() - f, ramp.at(b.y()), 0),
              vertex(b.x(), b.y(), ramp.at(b.y())), vertex(a.x(), a.y(), ramp.at(a.y())));
        const QPointF &c = bottom[i], &d = bottom[i + 1];
        _quad(vertex(c.x(), c.y(), ramp.at(c.y())), vertex(d.x(), d.y(), ramp.at(d.y())),
              vertex(d.x(), d.y() + f, ramp.at(d.y()), 0), vertex(c.x(), c.y() + f, ramp.at(c.y()), 0));
    }
}

void ColorMesh::addArea(const std::vector<QPointF>& curve, double base, const ColorRamp& ramp) {
    if (curve.size() < 2)
        return;
    for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const QPointF &a = curve[i], &b = curve[i + 1];
        if (a.y() >= base && b.y() >= base)
            continue;
        _fillConvex({a, b, {b.x(), base}, {a.x(), base}}, ramp);
    }
}

void ColorMesh::addStroke(const std::vector<QPointF>& pts, double width, const ColorRamp& ramp) {
    const size_t n = pts.size();
    if (n < 2 || width <= 0)
        return;
    const double f = _fringe;
    const double half = width / 2;
    const double core = std::max(half - f, 0.0);
    const double k = core > 0 ? 1.0 : width / (2 * f);
    const double outer = std::max(half, f) + f;
    // Per vertex: the unit normal of the join, scaled by the miter length.
    auto normalOf = [&](size_t i) {
        auto segNormal = [&](size_t a, size_t b) {
            const double dx = pts[b].x() - pts[a].x(), dy = pts[b].y() - pts[a].y();
            const double len = std::hypot(dx, dy);
            return len > 1e-9 ? QPointF(-dy / len, dx / len) : QPointF(0, 0);
        };
        QPointF nrm;
        if (i == 0)
            nrm = segNormal(0, 1);
        else if (i == n - 1)
            nrm = segNormal(n - 2, n - 1);
        else {
            const QPointF n1 = segNormal(i - 1, i), n2 = segNormal(i, i + 1);
            QPointF m = n1 + n2;
            const double len = std::hypot(m.x(), m.y());
            if (len < 1e-6)
                return n1;
            m /= len;
            const double cosHalf = m.x() * n1.x() + m.y() * n1.y();
            const double scale = std::min(1.0 / std::max(cosHalf, 1e-6), 2.0);
            nrm = m * scale;
        }
        return nrm;
    };
    QPointF prevN = normalOf(0);
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF nextN = normalOf(i + 1);
        const QPointF &p = pts[i], &q = pts[i + 1];
        const QColor cp = ramp.at(p.y()), cq = ramp.at(q.y());
        const Vertex po = vertex(p.x() + prevN.x() * outer, p.y() + prevN.y() * outer, cp, 0);
        const Vertex pi = vertex(p.x() + prevN.x() * core, p.y() + prevN.y() * core, cp, k);
        const Vertex pj = vertex(p.x() - prevN.x() * core, p.y() - prevN.y() * core, cp, k);
        const Vertex pk = vertex(p.x() - prevN.x() * outer, p.y() - prevN.y() * outer, cp, 0);
        const Vertex qo = vertex(q.x() + nextN.x() * outer, q.y() + nextN.y() * outer, cq, 0);
        const Vertex qi = vertex(q.x() + nextN.x() * core, q.y() + nextN.y() * core, cq, k);
        const Vertex qj = vertex(q.x() - nextN.x() * core, q.y() - nextN.y() * core, cq, k);
        const Vertex qk = vertex(q.x() - nextN.x() * outer, q.y() - nextN.y() * outer, cq, 0);
        _quad(po, qo, qi, pi);
        if (core > 0)
            _quad(pi, qi, qj, pj);
        _quad(pj, qj, qk, pk);
        prevN = nextN;
    }
}

void ColorMesh::copyTo(QSGGeometry* geometry) const {
    const int count = int(_vertices.size());
    if (geometry->vertexCount() != count)
        geometry->allocate(count);
    static_assert(sizeof(Vertex) == sizeof(QSGGeometry::ColoredPoint2D));
    if (count > 0)
        std::memcpy(geometry->vertexData(), _vertices.data(), size_t(count) * sizeof(Vertex));
}
