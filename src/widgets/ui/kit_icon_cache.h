#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QtGui/qrgb.h>

#include <memory>

class QSvgRenderer;

// The one store of icon pictures, used on the UI thread only. Each SVG is
// parsed once; its coverage (the whole viewBox drawn into a square) is drawn
// once per pixel size, and each (asset, pixel size, colour) raster is made once
// from that by painting the colour source-in, so the accent animation costs one
// cheap fill per distinct icon and frame rather than one SVG render per item.
// Masks and rasters are bounded by their byte size; alpha never enters a key
// (items carry it as opacity).
class KitIconCache {
public:
    static KitIconCache& instance();

    // "assets/icons/..." (as the screens write it) names a resource; "qrc:/",
    // ":/" and "file:" forms and absolute paths are taken as they are.
    static QString filePath(const QString& source);

    // The tinted square raster of pixelSize x pixelSize, or a null image when
    // the asset is missing or unreadable (warned once per asset).
    QImage raster(const QString& source, int pixelSize, QRgb rgb);

    int parseCount() const { return _parses; }
    int maskCount() const { return _masks; }
    int rasterCount() const { return _rasters; }

    // Forgets everything, counters included (tests).
    void clear();
    // Byte budgets of the masks and the tinted rasters (tests shrink them).
    void setBudgets(qsizetype maskBytes, qsizetype rasterBytes);

private:
    struct Key {
        QString source;
        int pixelSize = 0;
        QRgb rgb = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.source, key.pixelSize, key.rgb);
        }
    };

    KitIconCache();
    ~KitIconCache();
    QSvgRenderer* _renderer(const QString& source);
    QImage _mask(const QString& source, int pixelSize);

    QHash<QString, std::shared_ptr<QSvgRenderer>> _renderers; // null: missing, warned
    QCache<Key, QImage> _maskCache;
    QCache<Key, QImage> _rasterCache;
    int _parses = 0;
    int _masks = 0;
    int _rasters = 0;
};
