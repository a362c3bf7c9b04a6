/*
 * Draws a track's cover into a scene-graph item, either blurred across the whole item or fitted
 * with rounded corners in a centred square. Setters and resizes call _schedule, which folds them
 * into one _start on the next turn. _start bumps the run counter and _load reads the cover bytes
 * asynchronously, then hands decoding and rendering to the global thread pool. The worker posts
 * the result back to the UI thread, where _onRendered keeps it only if its run is still the
 * latest. It then marks the texture stale and requests an update, so updatePaintNode uploads the
 * image once as a texture.
 */
#include "modules/main/content/artwork_picture.h"

#include "library/library_service.h"
#include "utils/async.h"
#include "utils/service_registry.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGTexture>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The blur runs on a picture this many times smaller than the area.
constexpr int backdropReduction = 4;

// Weights are exp(-i²/2σ²) over ±ceil(3σ) taps, at least one tap each side, then normalised to sum
// to 1 so the blur keeps the overall brightness. With the backdrop's sigma of 7/4 = 1.75 the
// radius is ceil(5.25) = 6, giving 13 taps.
std::vector<float> gaussianKernel(qreal sigma) {
    const int radius = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> k(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        k[i + radius] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += k[i + radius];
    }
    for (float& v : k)
        v /= sum;
    return k;
}

// One pass of a separable Gaussian over 4-channel pixels, edges clamped.
void blurPass(const QImage& from, QImage& to, const std::vector<float>& k, bool horizontal) {
    // `to` must already have the size of `from`; reads past a row or column end are clamped to the
    // edge pixel, so no outside value is mixed into the borders.
    const int radius = int(k.size() / 2);
    const int w = from.width();
    const int h = from.height();
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                const QRgb p = reinterpret_cast<const QRgb*>(from.constScanLine(sy))[sx];
                const float f = k[i + radius];
                acc[0] += f * qRed(p);
                acc[1] += f * qGreen(p);
                acc[2] += f * qBlue(p);
                acc[3] += f * qAlpha(p);
            }
            // Adding 0.5 rounds each weighted sum to the nearest integer instead of truncating it.
            out[x] = qRgba(int(acc[0] + 0.5f), int(acc[1] + 0.5f), int(acc[2] + 0.5f), int(acc[3] + 0.5f));
        }
    }
}

} // namespace

// Without ItemHasContents the scene graph never calls updatePaintNode.
ArtworkPicture::ArtworkPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void ArtworkPicture::setFramed(bool framed) {
    if (_framed == framed)
        return;
    _framed = framed;
    emit framedChanged();
    _schedule();
}

void ArtworkPicture::setPath(const QString& path) {
    if (_path == path)
        return;
    _path = path;
    emit pathChanged();
    _schedule();
}

void ArtworkPicture::setRevision(quint32 revision) {
    if (_revision == revision)
        return;
    _revision = revision;
    emit revisionChanged();
    _schedule();
}

void ArtworkPicture::setFrameFraction(qreal fraction) {
    if (qFuzzyCompare(_frameFraction, fraction))
        return;
    _frameFraction = fraction;
    emit frameFractionChanged();
    _schedule();
}

void ArtworkPicture::setLibrary(LibraryService* library) { _library = library; }

void ArtworkPicture::componentComplete() {
    QQuickItem::componentComplete();
    _schedule();
}

void ArtworkPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a change of size re-renders; a move keeps the picture. The framed rectangle is
    // recomputed at once for the current cover, so it follows the resize before the new picture
    // arrives.
    if (newGeometry.size() != oldGeometry.size()) {
        _updatePictureRect();
        _schedule();
    }
}

// Several property changes in one turn (path and revision, a resize) make
// one picture.
void ArtworkPicture::_schedule() {
    // Before componentComplete the initial bindings are still arriving, so nothing starts, and
    // componentComplete schedules the first picture itself. The zero-delay timer fires after all
    // changes of the current turn have landed.
    if (_scheduled || !isComponentComplete())
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        _start();
    });
}

void ArtworkPicture::_start() {
    // Bumping the run first invalidates any load or render still in flight, even when this call
    // only clears.
    const quint64 run = ++_run;
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    // An empty path, no library or a zero-size item drop the picture at once instead of keeping
    // the old one.
    if (_path.isEmpty() || !library || width() <= 0 || height() <= 0) {
        _clear();
        return;
    }
    fireAndForget(_load(run, library, _path), QStringLiteral("ArtworkPicture.load"));
}

QCoro::Task<> ArtworkPicture::_load(quint64 run, LibraryService* library, QString path) {
    QPointer<ArtworkPicture> self(this);
    // A cached cover comes back without a pause; a new one in short reads
    // spread over several turns, so the UI thread never stalls on it.
    const QByteArray bytes = co_await library->readArtwork(path);
    // The item may have been destroyed, or a newer _start may have run, while the read was
    // pending; `self` guards the first case and the run number the second.
    if (!self || run != _run)
        co_return; // gone or superseded meanwhile
    if (bytes.isEmpty() || width() <= 0 || height() <= 0) {
        _clear();
        co_return;
    }
    // Everything the worker needs is copied here on the UI thread, so the lambda reads no members
    // of the item. `side` is in device pixels: a 300×200 item at fraction 0.68 and ratio 2 gives
    // 200 × 0.68 × 2 = 272.
    const bool framed = _framed;
    const QSize size = boundingRect().size().toSize();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = int(std::min(width(), height()) * _frameFraction * dpr);
    QThreadPool::globalInstance()->start([self, run, bytes, framed, size, side] {
        QImage cover = QImage::fromData(bytes);
        QImage result;
        // An undecodable cover yields a null result and an empty cover size, which _onRendered
        // turns into no picture.
        if (!cover.isNull())
            result = framed ? renderFramed(cover, side, cornerRadius) : renderBackdrop(cover, size);
        const QSizeF coverSize = cover.size();
        // The queued call on the application object makes _onRendered run on the UI thread, and
        // the pointer check there skips it if the item is gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, result, coverSize] {
                if (self)
                    self->_onRendered(run, result, coverSize);
            },
            Qt::QueuedConnection);
    });
}

void ArtworkPicture::_clear() {
    // Marking the texture stale and requesting an update lets updatePaintNode see the null image
    // and remove its node; hasPictureChanged fires only if a picture was shown.
    const bool had = hasPicture();
    _image = QImage();
    _coverSize = QSizeF();
    _textureStale = true;
    _updatePictureRect();
    update();
    if (had)
        emit hasPictureChanged();
}

void ArtworkPicture::_onRendered(quint64 run, QImage image, QSizeF coverSize) {
    // A result from an older run is dropped, so a slow render never overwrites a newer one.
    if (run != _run)
        return; // superseded
    const bool had = hasPicture();
    _image = std::move(image);
    _coverSize = _image.isNull() ? QSizeF() : coverSize;
    // The render count and pictureReady follow every accepted result, including a null one.
    ++_renderCount;
    _textureStale = true;
    _updatePictureRect();
    update();
    if (had != hasPicture())
        emit hasPictureChanged();
    emit pictureReady();
}

void ArtworkPicture::_updatePictureRect() {
    // Only the framed look with a known cover size has a picture rectangle, because the backdrop
    // fills the whole item. The signal fires only when the rectangle actually changes.
    const QRectF rect = (_framed && !_coverSize.isEmpty())
                            ? framedRect(_coverSize, boundingRect().size(), _frameFraction)
                            : QRectF();
    if (rect == _pictureRect)
        return;
    _pictureRect = rect;
    emit pictureRectChanged();
}

// Works in logical pixels, unlike renderFramed. Example: a 400×200 picture in a 300×200 area at
// 0.68 gives side 136, fitted 136×68, placed at (82, 66).
QRectF ArtworkPicture::framedRect(QSizeF pictureSize, QSizeF area, qreal fraction) {
    const qreal side = std::min(area.width(), area.height()) * fraction;
    if (pictureSize.isEmpty() || side <= 0)
        return {};
    const QSizeF fitted = pictureSize.scaled(side, side, Qt::KeepAspectRatio);
    return {QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted};
}

QImage ArtworkPicture::renderBackdrop(const QImage& cover, QSize size) {
    if (cover.isNull() || size.isEmpty())
        return {};
    // Example: an 800×450 area gives a 200×112 work size, and a 500×500 cover expands to 200×200
    // and loses 44 rows at the top and 44 at the bottom.
    const QSize work(std::max(1, size.width() / backdropReduction), std::max(1, size.height() / backdropReduction));
    // Scale to cover the area, cropping the overflow evenly.
    const QSize covered = cover.size().scaled(work, Qt::KeepAspectRatioByExpanding);
    // The conversion gives blurPass the 32-bit pixels that it reads as QRgb.
    QImage scaled = cover.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .copy((covered.width() - work.width()) / 2, (covered.height() - work.height()) / 2,
                              work.width(), work.height())
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The sigma shrinks with the picture, so once stretched back to the full area the blur matches
    // a sigma of 7.
    const std::vector<float> kernel = gaussianKernel(blurSigma / backdropReduction);
    // The horizontal pass writes into a scratch image and the vertical pass writes back into
    // `scaled`, so no pass writes into the image it is reading.
    QImage pass(scaled.size(), scaled.format());
    blurPass(scaled, pass, kernel, true);
    blurPass(pass, scaled, kernel, false);

    QPainter p(&scaled);
    p.fillRect(scaled.rect(), QColor(0, 0, 0, veilAlpha));
    const QPointF centre(work.width() / 2.0, work.height() / 2.0);
    // The vignette is transparent at the centre and reaches vignetteAlpha at 1.2 times the shorter
    // side (134.4 work pixels for 200×112); PadSpread holds full strength beyond that radius.
    QRadialGradient vignette(centre, vignetteRadius * std::min(work.width(), work.height()));
    vignette.setColorAt(0, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, vignetteAlpha));
    vignette.setSpread(QGradient::PadSpread);
    p.fillRect(scaled.rect(), vignette);
    p.end();
    return scaled;
}

QImage ArtworkPicture::renderFramed(const QImage& cover, int side, qreal radius) {
    if (cover.isNull() || side <= 0)
        return {};
    // The fitted image, not the square, sets the output size, so a wide cover comes out wide. An
    // antialiased rounded clip over a transparent fill rounds the corners, with the radius in
    // image pixels.
    const QImage fitted = cover.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(fitted.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(out.rect()), radius, radius);
    p.setClipPath(clip);
    p.drawImage(0, 0, fitted);
    p.end();
    return out;
}

QSGNode* ArtworkPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // A null image removes the node. A new node owns its texture and always needs one, so the
    // stale flag is forced for it. Otherwise the image is uploaded only after a new result or a
    // clear.
    auto* node = static_cast<QSGImageNode*>(old);
    if (_image.isNull()) {
        delete node;
        _textureStale = false;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        _textureStale = true;
    }
    if (_textureStale) {
        node->setTexture(window()->createTextureFromImage(_image));
        _textureStale = false;
    }
    node->setFiltering(QSGTexture::Linear);
    // The backdrop texture, a quarter of the item's size, is stretched over the whole item with
    // linear filtering, while the framed one is drawn into _pictureRect.
    node->setRect(_framed ? _pictureRect : boundingRect());
    return node;
}
