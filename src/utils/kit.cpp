/*
 * Converts a colour to RGB and replaces only its alpha.
 */
#include "utils/kit.h"

#include <algorithm>

QColor Kit::alpha(const QColor& color, int n) {
    QColor out = color.toRgb();
    out.setAlpha(std::clamp(n, 0, 255));
    return out;
}
