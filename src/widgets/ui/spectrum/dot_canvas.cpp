/*
 * Soft dots are stamped into a float buffer of premultiplied red, green, blue and alpha, and a
 * QImage is made from it only when asked for. reset() sizes and clears the buffer, addDot() blends
 * each dot's coverage over the pixels it reaches, and image() converts the buffer once per change.
 * Every call that writes sets `_stale`, so image() reuses the last picture until something new is
 * drawn. Call reset() first, since an empty size makes addDot() draw nothing.
 */
#include "widgets/ui/spectrum/dot_canvas.h"

#include <algorithm>
#include <cmath>

void DotCanvas::reset(QSize size) {
    // A negative width or height becomes zero, so the buffer size is never computed from a
    // negative count.
    _size = size.expandedTo(QSize(0, 0));
    _rgba.assign(size_t(_size.width()) * size_t(_size.height()) * 4, 0.0f);
    _stale = true;
}

void DotCanvas::addDot(QPointF centre, double radius, double fringe, const QColor& color) {
    if (radius <= 0 || _size.isEmpty() || color.alpha() == 0)
        return;
    const float outer = float(radius + fringe);
    const float inner = float(std::max(radius - fringe, 0.0));
    // A dot smaller than its fringe never reaches full cover.
    const float peak = inner > 0 ? 1.0f : float(radius) / outer;
    // Coverage falls linearly from `peak` at `inner` to zero at `outer`: radius 3 and fringe 0.5
    // give 2.5 and 3.5, so a pixel centre 3 away gets 0.5.
    const float perDistance = peak / (outer - inner);
    const float outer2 = outer * outer, inner2 = inner * inner;
    // The box is clipped to the canvas; for a dot wholly outside it the start passes the end and
    // the loops do not run.
    const int x0 = std::max(0, int(std::floor(centre.x() - outer)));
    const int x1 = std::min(_size.width() - 1, int(std::ceil(centre.x() + outer)));
    const int y0 = std::max(0, int(std::floor(centre.y() - outer)));
    const int y1 = std::min(_size.height() - 1, int(std::ceil(centre.y() + outer)));
    const float a = float(color.alphaF());
    const float src[4] = {float(color.redF()) * a, float(color.greenF()) * a, float(color.blueF()) * a, a};
    const float cx = float(centre.x()), cy = float(centre.y());
    for (int y = y0; y <= y1; ++y) {
        const float dy = float(y) + 0.5f - cy;
        float* px = _rgba.data() + (size_t(y) * size_t(_size.width()) + size_t(x0)) * 4;
        for (int x = x0; x <= x1; ++x, px += 4) {
            const float dx = float(x) + 0.5f - cx;
            const float d2 = dx * dx + dy * dy;
            if (d2 >= outer2)
                continue;
            const float k = d2 <= inner2 ? peak : (outer - std::sqrt(d2)) * perDistance;
            // Source-over in premultiplied form: the new value is the source times coverage plus
            // the old value times what the source leaves uncovered.
            const float keep = 1.0f - a * k;
            for (int c = 0; c < 4; ++c)
                px[c] = src[c] * k + px[c] * keep;
        }
    }
    _stale = true;
}

const QImage& DotCanvas::image() {
    if (!_stale)
        return _image;
    _stale = false;
    // The image is reallocated only when the size changed; otherwise its pixels are overwritten in
    // place.
    if (_image.size() != _size)
        _image = QImage(_size, QImage::Format_ARGB32_Premultiplied);
    const float* px = _rgba.data();
    for (int y = 0; y < _size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(_image.scanLine(y));
        for (int x = 0; x < _size.width(); ++x, px += 4) {
            const auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            const int alpha = byte(px[3]);
            // Clamping each colour byte to alpha keeps the pixel valid premultiplied data after
            // rounding.
            row[x] = qRgba(std::min(byte(px[0]), alpha), std::min(byte(px[1]), alpha), std::min(byte(px[2]), alpha),
                           alpha);
        }
    }
    return _image;
}
