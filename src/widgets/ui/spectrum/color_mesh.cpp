/*
 * Builds anti-aliased triangle lists for the scene graph on the CPU: each shape has a core at full
 * coverage and a fringe band of width _fringe whose outer edge has alpha 0, so the GPU's linear
 * interpolation across each triangle smooths the edges. Colours come from a ColorRamp whose stops
 * lie along y between y0 and y1; because vertex colours blend linearly, fills and strokes are cut
 * at every stop's y so each piece lies between two adjacent stops and the ramp is reproduced.
 * Vertices are premultiplied, and copyTo moves them into a QSGGeometry sized in coarse steps and
 * padded with zeroed vertices.
 */
#include "widgets/ui/spectrum/color_mesh.h"

#include <QSGGeometry>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

QColor ColorRamp::at(double y) const {
    if (stops.empty())
        return Qt::transparent;
    if (stops.size() == 1 || y1 == y0)
        return stops.front().color;
    // t is the position between y0 and y1, clamped, so points beyond either end take the end
    // colours; y1 may lie above or below y0.
    const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
    if (t <= stops.front().at)
        return stops.front().color;
    // Stops are taken in list order and t falls to the first stop at or above it; the colour is a
    // straight mix in unpremultiplied RGBA. With stops at 0 and 0.5 and y running 0..200, y = 50
    // gives t = 0.25 and u = 0.5, halfway between the two.
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            const double span = b.at - a.at;
            // Two stops at the same position give the later one's colour.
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
        // Each stop maps from its fraction to a y; only those strictly inside the range split it,
        // and the sort is needed because a ramp with y1 above y0 yields them in descending y.
        const double y = y0 + (y1 - y0) * s.at;
        if (y > lo && y < hi)
            out.push_back(y);
    }
    std::sort(out.begin(), out.end());
}

ColorMesh::Vertex ColorMesh::vertex(double x, double y, const QColor& c, double alphaScale) {
    // Alpha is the colour's alpha times alphaScale, clamped to 0..1, and every channel is
    // premultiplied by it: 1, 0.5, 0 at alpha 0.8 with scale 0.5 gives a = 0.4 and bytes 102, 51,
    // 0, 102.
    const double a = std::clamp(c.alphaF() * alphaScale, 0.0, 1.0);
    auto ch = [a](double v) { return static_cast<unsigned char>(std::lround(v * a * 255.0)); };
    return {float(x), float(y), ch(c.redF()), ch(c.greenF()), ch(c.blueF()),
            static_cast<unsigned char>(std::lround(a * 255.0))};
}

namespace {

// Convex polygon clipped to lo <= y <= hi (Sutherland-Hodgman on two lines).
void clipBand(const QPointF* in, size_t count, double lo, double hi, std::vector<QPointF>& out) {
    // Holds the polygon after the first line and is reused between calls on one thread.
    thread_local std::vector<QPointF> tmp;
    auto clip = [](const QPointF* src, size_t n, std::vector<QPointF>& dst, double y, bool keepBelow) {
        dst.clear();
        for (size_t i = 0; i < n; ++i) {
            const QPointF& p = src[i];
            const QPointF& q = src[(i + 1) % n];
            const bool pin = keepBelow ? p.y() >= y : p.y() <= y;
            const bool qin = keepBelow ? q.y() >= y : q.y() <= y;
            if (pin)
                dst.push_back(p);
            // An edge crossing the line adds the crossing point; its endpoints then lie on
            // different sides or one sits on the line, so the divisor is never zero.
            if (pin != qin) {
                const double t = (y - p.y()) / (q.y() - p.y());
                dst.emplace_back(p.x() + (q.x() - p.x()) * t, y);
            }
        }
    };
    // First keeps y >= lo, then y <= hi on that result.
    clip(in, count, tmp, lo, true);
    clip(tmp.data(), tmp.size(), out, hi, false);
}

// Unit-circle points for a segment count; discs of one size share them.
const std::vector<QPointF>& unitCircle(int segments) {
    // Only the last segment count is cached, so a call with another count rebuilds the points
    // under a reference returned earlier.
    thread_local int cached = 0;
    thread_local std::vector<QPointF> pts;
    if (cached != segments) {
        cached = segments;
        // segments + 1 points, the last equal to the first, so callers step to i + 1 without
        // wrapping.
        pts.resize(size_t(segments) + 1);
        for (int i = 0; i <= segments; ++i) {
            const double a = 2 * std::numbers::pi * i / segments;
            pts[size_t(i)] = {std::cos(a), std::sin(a)};
        }
    }
    return pts;
}

} // namespace

void ColorMesh::_fillConvex(const QPointF* poly, size_t n, const ColorRamp& ramp) {
    if (n < 3)
        return;
    // Fans out from the first point, which needs a convex polygon; each vertex takes the ramp's
    // paint at its own y.
    auto fan = [&](const QPointF* piece, size_t count) {
        if (count < 3)
            return;
        const Vertex v0 = vertex(piece[0].x(), piece[0].y(), ramp.paintAt(piece[0].y()));
        Vertex prev = vertex(piece[1].x(), piece[1].y(), ramp.paintAt(piece[1].y()));
        for (size_t i = 1; i + 1 < count; ++i) {
            const Vertex next = vertex(piece[i + 1].x(), piece[i + 1].y(), ramp.paintAt(piece[i + 1].y()));
            _tri(v0, prev, next);
            prev = next;
        }
    };
    if (ramp.isSolid()) {
        fan(poly, n);
        return;
    }
    // Bands run from the polygon's lowest to highest y with a split at every stop in between; each
    // band clipped from the polygon is convex again and lies between two adjacent stops.
    double lo = poly[0].y(), hi = poly[0].y();
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, poly[i].y());
        hi = std::max(hi, poly[i].y());
    }
    thread_local std::vector<double> splits;
    ramp.splitsBetween(lo, hi, splits);
    if (splits.empty()) {
        fan(poly, n);
        return;
    }
    thread_local std::vector<QPointF> piece;
    double from = lo;
    for (size_t i = 0; i <= splits.size(); ++i) {
        const double to = i < splits.size() ? splits[i] : hi;
        clipBand(poly, n, from, to, piece);
        fan(piece.data(), piece.size());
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
    // The core edges sit a fringe inside the rect and the outer edges a fringe outside; for a rect
    // thinner than 2f the core is pinned to the centre line. With f = 0.5 and a rect 0.5 wide,
    // cover is 0.5, the columns meet at the centre and the rect shows at half alpha across 1.5.
    const double l = r.left() + f, rr = r.right() - f, t = r.top() + f, b = r.bottom() - f;
    const double cl = std::min(l, r.center().x()), cr = std::max(rr, r.center().x());
    const double ct = std::min(t, r.center().y()), cb = std::max(b, r.center().y());
    const double ol = r.left() - f, orr = r.right() + f, ot = r.top() - f, ob = r.bottom() + f;
    if (cover >= 1.0) {
        const QPointF core[4] = {{cl, ct}, {cr, ct}, {cr, cb}, {cl, cb}};
        _fillConvex(core, 4, ramp);
    }
    const float k = float(cover);
    auto v = [&](double x, double y, float a) { return vertex(x, y, ramp.paintAt(y), a); };
    // The fringe ring: left and right columns split at the ramp's stops.
    thread_local std::vector<double> splits;
    ramp.splitsBetween(ct, cb, splits);
    double y = ct;
    for (size_t i = 0; i <= splits.size(); ++i) {
        const double y2 = i < splits.size() ? splits[i] : cb;
        // Column quads run from alpha 0 at the outer edge to k at the core edge.
        _quad(v(ol, y, 0), v(cl, y, k), v(cl, y2, k), v(ol, y2, 0));
        _quad(v(cr, y, k), v(orr, y, 0), v(orr, y2, 0), v(cr, y2, k));
        y = y2;
    }
    // The top and bottom trapezoids join outer corners to core corners and, being only 2f tall,
    // are not split at stops.
    _quad(v(ol, ot, 0), v(orr, ot, 0), v(cr, ct, k), v(cl, ct, k));
    _quad(v(cl, cb, k), v(cr, cb, k), v(orr, ob, 0), v(ol, ob, 0));
}

void ColorMesh::addRoundedRect(const QRectF& r, double radius, const QColor& color) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const double f = _fringe;
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    const float k = float(std::min(1.0, std::min(r.width(), r.height()) / (2 * f)));
    const ColorRamp::Paint p = ColorRamp::paintOf(color);
    // Each corner is a quarter circle around a centre `rad` inside the
    // rect; the core runs a fringe inside the edge, the rim a fringe outside.
    const int per = std::clamp(int(std::ceil(rad * 2)), 1, 8);
    const QPointF centres[4] = {{r.right() - rad, r.top() + rad},
                                {r.right() - rad, r.bottom() - rad},
                                {r.left() + rad, r.bottom() - rad},
                                {r.left() + rad, r.top() + rad}};
    // inner stops at 0, so for a radius below the fringe the core reaches out to the corner
    // centres rather than a fringe inside the edge.
    const double inner = std::max(rad - f, 0.0), outer = rad + f;
    thread_local std::vector<QPointF> dirs;
    dirs.clear();
    // per is ceil(2 rad) clamped to 1..8, so a radius of 3 gives 6 steps. Quarter q sweeps from (q
    // - 1) * 90 to q * 90 degrees, which with y pointing down starts at the top-right centre's
    // upward direction and runs clockwise round the centres in their listed order.
    for (int q = 0; q < 4; ++q)
        for (int s = 0; s <= per; ++s) {
            const double a = std::numbers::pi / 2 * (q - 1 + double(s) / per);
            dirs.emplace_back(std::cos(a), std::sin(a));
        }
    const size_t n = dirs.size();
    reserveMore(n * 9);
    // Each corner owns per + 1 consecutive directions, so i / (per + 1) names it.
    auto corner = [&](size_t i) { return centres[i / size_t(per + 1)]; };
    auto at = [&](size_t i, double d, float a) {
        const QPointF c = corner(i);
        return vertex(c.x() + dirs[i].x() * d, c.y() + dirs[i].y() * d, p, a);
    };
    const Vertex hub = vertex(r.center().x(), r.center().y(), p, k);
    // Each neighbouring pair of directions gives a hub triangle and a fringe quad; the pair
    // spanning two corners shares a direction and so draws the straight side between them, and j
    // wraps the last corner back to the first.
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const Vertex a = at(i, inner, k), b = at(j, inner, k);
        _tri(hub, a, b);
        _quad(a, at(i, outer, 0), at(j, outer, 0), b);
    }
}

void ColorMesh::addDisc(QPointF c, double radius, const QColor& color) {
    if (radius <= 0)
        return;
    const double outer = radius + _fringe;
    const double inner = std::max(radius - _fringe, 0.0);
    // Segments follow the outer radius: radius 4 with fringe 0.5 gives ceil(4.5 * 2.5) = 12, kept
    // between 6 and 48.
    const int segments = std::clamp(int(std::ceil(outer * 2.5)), 6, 48);
    const std::vector<QPointF>& unit = unitCircle(segments);
    const ColorRamp::Paint p = ColorRamp::paintOf(color);
    // A disc no larger than the fringe has no core; its centre carries radius / outer as alpha, so
    // radius 0.5 with fringe 0.5 peaks at half alpha instead of vanishing.
    const Vertex centre = vertex(c.x(), c.y(), p, inner > 0 ? 1.0f : float(radius / outer));
    reserveMore(size_t(segments) * 9);
    auto ring = [&](int i, double r, float k) {
        const QPointF& u = unit[size_t(i)];
        return vertex(c.x() + u.x() * r, c.y() + u.y() * r, p, k);
    };
    if (inner > 0) {
        Vertex a = ring(0, inner, 1), ao = ring(0, outer, 0);
        for (int i = 0; i < segments; ++i) {
            const Vertex b = ring(i + 1, inner, 1), bo = ring(i + 1, outer, 0);
            _tri(centre, a, b);
            _quad(a, ao, bo, b);
            a = b;
            ao = bo;
        }
    } else {
        Vertex ao = ring(0, outer, 0);
        for (int i = 0; i < segments; ++i) {
            const Vertex bo = ring(i + 1, outer, 0);
            _tri(centre, ao, bo);
            ao = bo;
        }
    }
}

void ColorMesh::addBand(const std::vector<QPointF>& top, const std::vector<QPointF>& bottom, const ColorRamp& ramp) {
    const size_t n = std::min(top.size(), bottom.size());
    if (n < 2)
        return;
    reserveMore(n * 18);
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF &a = top[i], &b = top[i + 1], &c = bottom[i + 1], &d = bottom[i];
        // A quad whose bottom is not below its top at either end has no area and is skipped.
        if (c.y() - b.y() <= 0 && d.y() - a.y() <= 0)
            continue;
        const QPointF quad[4] = {a, b, c, d};
        _fillConvex(quad, 4, ramp);
    }
    const double f = _fringe;
    // The fringes are offset straight up from the top edge and straight down from the bottom edge
    // by f, not along the edge normal.
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF &a = top[i], &b = top[i + 1];
        const ColorRamp::Paint pa = ramp.paintAt(a.y()), pb = ramp.paintAt(b.y());
        _quad(vertex(a.x(), a.y() - f, pa, 0), vertex(b.x(), b.y() - f, pb, 0), vertex(b.x(), b.y(), pb),
              vertex(a.x(), a.y(), pa));
        const QPointF &c = bottom[i], &d = bottom[i + 1];
        const ColorRamp::Paint pc = ramp.paintAt(c.y()), pd = ramp.paintAt(d.y());
        _quad(vertex(c.x(), c.y(), pc), vertex(d.x(), d.y(), pd), vertex(d.x(), d.y() + f, pd, 0),
              vertex(c.x(), c.y() + f, pc, 0));
    }
}

void ColorMesh::addArea(const std::vector<QPointF>& curve, double base, const ColorRamp& ramp) {
    if (curve.size() < 2)
        return;
    reserveMore(curve.size() * 6 * (ramp.stops.size() + 1));
    for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const QPointF &a = curve[i], &b = curve[i + 1];
        // Segments lying wholly at or below the baseline add nothing; this fill adds no fringe.
        if (a.y() >= base && b.y() >= base)
            continue;
        const QPointF quad[4] = {a, b, {b.x(), base}, {a.x(), base}};
        _fillConvex(quad, 4, ramp);
    }
}

// The stroke is the set of points within half the width of the polyline:
// each segment a quad along its own normal, the outer side of every bend
// closed by an arc around the joint (a round join) and both ends by half
// discs (round caps). On the inner side of a bend the two quads meet at the
// point where their edges cross, so nothing is drawn twice; where that point
// would lie beyond half a segment (a hairpin turn on short segments) they
// keep their own ends and overlap instead, which leaves no gap either.
void ColorMesh::addStroke(const std::vector<QPointF>& points, double width, const ColorRamp& ramp) {
    if (points.empty() || width <= 0)
        return;
    const double f = _fringe;
    const double half = width / 2;
    // Below width 2f the core vanishes and k = width / 2f scales the whole stroke: 0.5 wide with f
    // = 0.5 draws at half alpha, while outer keeps a full fringe on each side.
    const double core = std::max(half - f, 0.0);
    const float k = core > 0 ? 1.0f : float(width / (2 * f));
    const double outer = std::max(half, f) + f;

    // Distinct points; on a gradient also the points where a segment crosses
    // one of its stops, so that every piece runs between two stop colours.
    thread_local std::vector<QPointF> pts;
    thread_local std::vector<double> splits;
    pts.clear();
    for (const QPointF& q : points) {
        if (!pts.empty()) {
            const QPointF a = pts.back();
            // Points within 1e-6 in summed |dx| + |dy| of the last kept one are dropped, so every
            // segment has a length to normalise by.
            if (std::abs(q.x() - a.x()) + std::abs(q.y() - a.y()) < 1e-6)
                continue;
            if (!ramp.isSolid()) {
                ramp.splitsBetween(std::min(a.y(), q.y()), std::max(a.y(), q.y()), splits);
                // splitsBetween sorts ascending; for a segment running upwards they are reversed
                // so the inserted points follow the direction of travel.
                if (q.y() < a.y())
                    std::reverse(splits.begin(), splits.end());
                for (const double y : splits)
                    pts.push_back(a + (q - a) * ((y - a.y()) / (q.y() - a.y())));
            }
        }
        pts.push_back(q);
    }
    const size_t m = pts.size();
    // A single distinct point becomes a disc of half the width, coloured at its y.
    if (m == 1) {
        addDisc(pts[0], half, ramp.at(pts[0].y()));
        return;
    }
    thread_local std::vector<QPointF> dir;
    thread_local std::vector<double> len;
    dir.resize(m - 1);
    len.resize(m - 1);
    for (size_t i = 0; i + 1 < m; ++i) {
        const QPointF d = pts[i + 1] - pts[i];
        len[i] = std::sqrt(d.x() * d.x() + d.y() * d.y());
        dir[i] = d / len[i];
    }
    auto normal = [](QPointF d) { return QPointF(-d.y(), d.x()); };
    // Arcs turn in steps short enough to stay within a tenth of a pixel of
    // the circle at the outer edge; the rotation by one step is worked out
    // once per stroke.
    const double maxStep = 2 * std::acos(std::clamp(1.0 - 0.1 / outer, -1.0, 1.0));
    const Arc arc{core, outer, maxStep, std::cos(maxStep), std::sin(maxStep), k};
    reserveMore((m - 1) * 18 + 80);

    // One end of a segment: its four edge points, +outer, +core, -core,
    // -outer along the normal.
    struct Section {
        QPointF at[4];
    };
    auto own = [&](QPointF p, QPointF n) {
        return Section{{p + n * outer, p + n * core, p - n * core, p - n * outer}};
    };
    // A bend below this cosine (about 20 degrees) is rounded; a slighter one
    // is mitred on both sides, within a hundredth of a pixel of the arc.
    constexpr double slightCos = 0.9394;
    const ColorRamp::Paint firstPaint = ramp.paintAt(pts[0].y());
    const QPointF n0 = normal(dir[0]);
    // The start cap turns a half circle from n0 through the side behind the first point to -n0.
    _strokeArc(arc, pts[0], pts[0], n0, -n0, std::numbers::pi, 1, firstPaint);
    Section start = own(pts[0], n0);
    ColorRamp::Paint startPaint = firstPaint;
    for (size_t i = 0; i + 1 < m; ++i) {
        const QPointF q = pts[i + 1];
        const ColorRamp::Paint endPaint = ramp.paintAt(q.y());
        const QPointF n1 = normal(dir[i]);
        Section end = own(q, n1);
        Section next{};
        bool round = false;
        QPointF fanCentre = q, arcFrom, arcTo;
        double angle = 0;
        int turn = 1;
        if (i + 2 < m) {
            const QPointF d1 = dir[i], d2 = dir[i + 1];
            const QPointF n2 = normal(d2);
            const double dot = std::clamp(d1.x() * d2.x() + d1.y() * d2.y(), -1.0, 1.0);
            const double cross = d1.x() * d2.y() - d1.y() * d2.x();
            next = own(q, n2);
            // The edges' crossing lies mitre * offset from q (the normals'
            // bisector over cos^2 of half the bend), tan(bend / 2) * offset
            // back along each segment.
            const bool meets = 1 + dot > 1e-6 &&
                               outer * std::sqrt((1 - dot) / (1 + dot)) <= std::min(len[i], len[i + 1]) / 2;
            // mitre has length 1 / cos(bend / 2): a right angle (dot 0) gives n1 + n2, length √2,
            // and there meets needs outer no more than half the shorter segment. The first test
            // excludes a full reversal.
            const QPointF mitre = meets ? (n1 + n2) / (1 + dot) : QPointF();
            // Bends of about 20 degrees or less with a crossing share one mitred section, meeting
            // edge to edge on both sides with no arc.
            if (meets && dot > slightCos) {
                end = Section{{q + mitre * outer, q + mitre * core, q - mitre * core, q - mitre * outer}};
                next = end;
            } else {
                round = true;
                // The arc runs on the outer side, from the first segment's
                // edge to the second's, turning as the path turns.
                turn = cross >= 0 ? 1 : -1;
                // o is the sign of the outer side along the normals, opposite the turn; the arc
                // sweeps acos(dot) from the first segment's outer normal to the second's.
                const double o = -turn;
                arcFrom = n1 * o;
                arcTo = n2 * o;
                angle = std::acos(dot);
                // Both sections' inner points move onto the crossing, and the arc fans from the
                // inner core point, so the wedge between the segments is covered once.
                if (meets) {
                    // Inner side: indices 0 and 1 are the +normal side.
                    const int a = o > 0 ? 2 : 0;
                    const QPointF inCore = q - mitre * (o * core), inOuter = q - mitre * (o * outer);
                    end.at[a] = next.at[a] = a == 0 ? inOuter : inCore;
                    end.at[a + 1] = next.at[a + 1] = a == 0 ? inCore : inOuter;
                    fanCentre = inCore;
                }
            }
        }
        const Section& s = start;
        auto v = [&](const QPointF& p, const ColorRamp::Paint& paint, float a) {
            return vertex(p.x(), p.y(), paint, a);
        };
        // Three quads per segment: the + side fringe from alpha 0 to k, the core at k when there
        // is one, and the - side fringe, each blending between the two ends' paints.
        _quad(v(s.at[0], startPaint, 0), v(end.at[0], endPaint, 0), v(end.at[1], endPaint, k),
              v(s.at[1], startPaint, k));
        if (core > 0)
            _quad(v(s.at[1], startPaint, k), v(end.at[1], endPaint, k), v(end.at[2], endPaint, k),
                  v(s.at[2], startPaint, k));
        _quad(v(s.at[2], startPaint, k), v(end.at[2], endPaint, k), v(end.at[3], endPaint, 0),
              v(s.at[3], startPaint, 0));
        if (round)
            _strokeArc(arc, q, fanCentre, arcFrom, arcTo, angle, turn, endPaint);
        // The next segment starts from the joint's section, so mitred or inner-crossing ends line
        // up exactly.
        start = next;
        startPaint = endPaint;
    }
    const QPointF nLast = normal(dir[m - 2]);
    // The end cap sweeps from -nLast through the side ahead of the last point to nLast.
    _strokeArc(arc, pts[m - 1], pts[m - 1], -nLast, nLast, std::numbers::pi, 1, ramp.paintAt(pts[m - 1].y()));
}

void ColorMesh::_strokeArc(const Arc& arc, QPointF centre, QPointF fanCentre, QPointF from, QPointF to, double angle,
                           int turn, const ColorRamp::Paint& paint) {
    // At least one step: a half circle at a step of 0.517 takes 7. u is rotated by the precomputed
    // step, with a negative sine for turn -1, and the last step lands on to exactly so rounding
    // drift leaves no seam with the adjoining quads.
    const int steps = std::max(1, int(std::ceil(angle / arc.step)));
    const double c = arc.cosStep, s = arc.sinStep * turn;
    const Vertex hub = vertex(fanCentre.x(), fanCentre.y(), paint, arc.k);
    QPointF u = from;
    Vertex inner = vertex(centre.x() + u.x() * arc.core, centre.y() + u.y() * arc.core, paint, arc.k);
    Vertex rim = vertex(centre.x() + u.x() * arc.outer, centre.y() + u.y() * arc.outer, paint, 0);
    for (int i = 1; i <= steps; ++i) {
        u = i < steps ? QPointF(u.x() * c - u.y() * s, u.x() * s + u.y() * c) : to;
        const Vertex inner2 = vertex(centre.x() + u.x() * arc.core, centre.y() + u.y() * arc.core, paint, arc.k);
        const Vertex rim2 = vertex(centre.x() + u.x() * arc.outer, centre.y() + u.y() * arc.outer, paint, 0);
        // With a core, each step adds a core triangle from the hub and a fringe quad out to the
        // rim; without one, a single triangle fades from the hub's k to 0 at the rim.
        if (arc.core > 0) {
            _tri(hub, inner, inner2);
            _quad(inner, rim, rim2, inner2);
        } else {
            _tri(hub, rim, rim2);
        }
        inner = inner2;
        rim = rim2;
    }
}

int ColorMesh::geometrySize(int vertexCount) {
    if (vertexCount <= 0)
        return 0;
    // An eighth of the next power of two, in whole triangles, at least 32.
    const int step = std::max(96, int(std::bit_ceil(unsigned(vertexCount)) / 8) / 3 * 3);
    // 1000 vertices: bit_ceil gives 1024, an eighth is 128, whole triangles 126, so 1008; 100
    // vertices take the minimum 96 and round up to 192.
    return (vertexCount + step - 1) / step * step;
}

void ColorMesh::copyTo(QSGGeometry* geometry) const {
    const int count = int(_vertices.size());
    const int have = geometry->vertexCount();
    // Reallocates only when the mesh outgrew the geometry or needs less than half of it, so a mesh
    // whose size wobbles between frames keeps its allocation.
    if (have < count || have > 2 * geometrySize(count))
        geometry->allocate(geometrySize(count));
    const int sized = geometry->vertexCount();
    // A raw byte copy, so Vertex must match ColoredPoint2D: two floats then four bytes; the assert
    // checks only the size.
    static_assert(sizeof(Vertex) == sizeof(QSGGeometry::ColoredPoint2D));
    if (count > 0)
        std::memcpy(geometry->vertexData(), _vertices.data(), size_t(count) * sizeof(Vertex));
    // The spare tail is zeroed: every padding vertex sits at the origin with alpha 0, so those
    // triangles have no area and draw nothing.
    if (sized > count)
        std::memset(static_cast<char*>(geometry->vertexData()) + size_t(count) * sizeof(Vertex), 0,
                    size_t(sized - count) * sizeof(Vertex));
}
