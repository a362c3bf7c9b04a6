#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <vector>

// A small premultiplied picture that soft dots are stamped into on the CPU.
// A cloud of hundreds of dots a frame is far cheaper as one texture than as
// triangles: each dot is a handful of pixel blends here, where a disc mesh
// is eighteen triangles for the renderer to set up and the driver to copy.
// Coordinates are device pixels; a pixel's centre lies at +0.5. Dots blend
// in floating point and are rounded once, when the picture is taken.
class DotCanvas {
public:
    // Clears to transparent, resized when the size changed.
    void reset(QSize size);
    // A disc of `radius` whose edge fades to transparent over `fringe` on
    // either side of it (full inside radius - fringe, none past radius +
    // fringe), blended over what is there.
    void addDot(QPointF centre, double radius, double fringe, const QColor& color);
    // The picture as premultiplied ARGB.
    const QImage& image();
    QSize size() const { return _size; }

private:
    QSize _size;
    // Premultiplied red, green, blue and alpha per pixel, 0..1.
    std::vector<float> _rgba;
    QImage _image;
    bool _stale = true;
};
