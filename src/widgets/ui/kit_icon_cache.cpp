/*
 * Turns SVG assets into tinted square images in three cached stages. _renderer() parses each
 * source once and remembers a failure as null. _mask() renders the coverage once per pixel size,
 * and raster() fills that with an opaque colour once per source, size and colour. Both image
 * caches are QCache objects bounded by bytes. Counters record parses, masks and rasters.
 */
#include "widgets/ui/kit_icon_cache.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

namespace {
// A 30-px icon at 2x is 14 KB: these hold some hundreds of pictures each.
constexpr qsizetype defaultMaskBytes = 4 * 1024 * 1024;
constexpr qsizetype defaultRasterBytes = 8 * 1024 * 1024;

// Bytes of a square ARGB32 image: 30 pixels at 2x costs 60 x 60 x 4 = 14,400.
qsizetype costOf(int pixelSize) {
    return qsizetype(pixelSize) * pixelSize * 4;
}
} // namespace

KitIconCache& KitIconCache::instance() {
    static KitIconCache cache;
    return cache;
}

KitIconCache::KitIconCache() {
    setBudgets(defaultMaskBytes, defaultRasterBytes);
}

KitIconCache::~KitIconCache() = default;

QString KitIconCache::filePath(const QString& source) {
    // Dropping three characters turns qrc:/x into :/x.
    if (source.startsWith(QLatin1String("qrc:/")))
        return source.mid(3);
    if (source.startsWith(QLatin1String("file:")))
        return QUrl(source).toLocalFile();
    if (source.startsWith(QLatin1String(":/")) || source.startsWith(QLatin1Char('/')))
        return source;
    // A relative path such as assets/icons/a.svg is read from resources as :/assets/icons/a.svg.
    return QStringLiteral(":/") + source;
}

void KitIconCache::clear() {
    _renderers.clear();
    _maskCache.clear();
    _rasterCache.clear();
    _parses = _masks = _rasters = 0;
}

void KitIconCache::setBudgets(qsizetype maskBytes, qsizetype rasterBytes) {
    _maskCache.setMaxCost(maskBytes);
    _rasterCache.setMaxCost(rasterBytes);
}

QSvgRenderer* KitIconCache::_renderer(const QString& source) {
    // A failed source is stored too, as a null renderer, so it is neither read again nor warned
    // about twice.
    const auto found = _renderers.constFind(source);
    if (found != _renderers.cend())
        return found->get();
    const QString path = filePath(source);
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
        ++_parses;
        renderer = std::make_shared<QSvgRenderer>(path);
        // A file that exists but does not parse still counts as a parse, and is kept as null.
        if (!renderer->isValid())
            renderer.reset();
    }
    if (!renderer)
        qWarning().noquote() << QStringLiteral("KitIcon: no readable SVG at ") + source;
    _renderers.insert(source, renderer);
    return renderer.get();
}

QImage KitIconCache::_mask(const QString& source, int pixelSize) {
    // Masks use the same Key type with rgb fixed at 0, since coverage does not depend on colour.
    const Key key{source, pixelSize, 0};
    if (const QImage* mask = _maskCache.object(key))
        return *mask;
    QSvgRenderer* renderer = _renderer(source);
    if (!renderer)
        return {};
    // QCache owns the image once it is inserted, and may delete it at once when it exceeds the
    // budget, so the copy returned is taken before insert.
    auto* mask = new QImage(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    mask->fill(Qt::transparent);
    QPainter painter(mask);
    // The whole viewBox into the square, whatever size the file declares.
    renderer->render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    painter.end();
    ++_masks;
    const QImage out = *mask;
    _maskCache.insert(key, mask, costOf(pixelSize));
    return out;
}

QImage KitIconCache::raster(const QString& source, int pixelSize, QRgb rgb) {
    if (source.isEmpty() || pixelSize <= 0)
        return {};
    // Alpha is forced to 255 so that colours differing only in alpha share one raster. For
    // example, 0x80336699 and 0x00336699 both key as 0xFF336699.
    rgb |= 0xFF000000u;
    const Key key{source, pixelSize, rgb};
    if (const QImage* hit = _rasterCache.object(key))
        return *hit;
    const QImage mask = _mask(source, pixelSize);
    if (mask.isNull())
        return {};
    // A copy of the mask; QImage shares the data until the painter writes, which leaves the cached
    // mask untouched.
    auto* tinted = new QImage(mask);
    QPainter painter(tinted);
    // Source-in keeps only the coverage: the SVG's own colours are replaced.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted->rect(), QColor::fromRgba(rgb));
    painter.end();
    ++_rasters;
    const QImage out = *tinted;
    _rasterCache.insert(key, tinted, costOf(pixelSize));
    return out;
}
