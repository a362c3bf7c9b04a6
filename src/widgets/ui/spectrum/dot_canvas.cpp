#include "widgets/ui/spectrum/dot_canvas.h"

#include <algorithm>
#include <cmath>

void DotCanvas::reset(QSize size) {
    size = size.expandedTo(QSize(0, 0));
    if (_image.size() != size)
        _image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    _image.fill(Qt::transparent);
}

void DotCanvas::addDot(QPointF centre, double radius, double fringe, const QColor& color) {
    if (radius <= 0 || _image.isNull() || color.alpha() == 0)
        return;
    const double outer = radius + fringe;
    const double inner = std::max(radius - fringe, 0.0);
    // A dot smaller than its fringe never reaches full cover.
    const double peak = inner > 0 ? 1.0 : radius / outer;
    const double ramp = outer - inner;
    const int x0 = std::max(0, int(std::floor(centre.x() - outer)));
    const int x1 = std::min(_image.width() - 1, int(std::ceil(centre.x() + outer)));
    const int y0 = std::max(0, int(std::floor(centre.y() - outer)));
    const int y1 = std::min(_image.height() - 1, int(std::ceil(centre.y() + outer)));
    const float a = float(color.alphaF());
    const float sr = float(color.redF()) * a, sg = float(color.greenF()) * a, sb = float(color.blueF()) * a;
    for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(_image.scanLine(y));
        const double dy = y + 0.5 - centre.y();
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - centre.x();
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d >= outer)
                continue;
            const double cover = d <= inner ? peak : peak * (outer - d) / ramp;
            const float k = float(cover);
            const float srcA = a * k;
            const float keep = 1.0f - srcA;
            const QRgb dst = row[x];
            const auto channel = [&](float src, int was) {
                return std::clamp(int(std::lround(src * k * 255.0f + float(was) * keep)), 0, 255);
            };
            const int outA = channel(a, qAlpha(dst));
            row[x] = qRgba(std::min(channel(sr, qRed(dst)), outA), std::min(channel(sg, qGreen(dst)), outA),
                           std::min(channel(sb, qBlue(dst)), outA), outA);
        }
    }
}
