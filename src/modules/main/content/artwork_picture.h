#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class LibraryService;

// A track's cover drawn into the item in one of two looks, each computed once
// per picture and size on a worker thread and shown as one texture:
// - backdrop: the cover scaled to cover the item, blurred, under a black
//   veil and a vignette;
// - framed: the cover scaled to fit a centred square of the given fraction
//   of the item, with rounded corners.
// The previous picture stays until the new one is ready; an empty path
// clears it at once.
class ArtworkPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The framed look; else the backdrop.
    Q_PROPERTY(bool framed READ framed WRITE setFramed NOTIFY framedChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(quint32 revision READ revision WRITE setRevision NOTIFY revisionChanged)
    // Share of the item's smaller side that the framed square takes.
    Q_PROPERTY(qreal frameFraction READ frameFraction WRITE setFrameFraction NOTIFY frameFractionChanged)
    // Where the framed picture is drawn (for its shadow); empty without one.
    Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY pictureRectChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)
public:
    static constexpr qreal blurSigma = 7;
    static constexpr int veilAlpha = 0x8C;
    static constexpr int vignetteAlpha = 0x88;
    // The vignette reaches full strength at this multiple of the item's
    // shorter side, measured from the centre.
    static constexpr qreal vignetteRadius = 1.2;
    static constexpr qreal cornerRadius = 6;

    explicit ArtworkPicture(QQuickItem* parent = nullptr);

    bool framed() const { return _framed; }
    void setFramed(bool framed);
    QString path() const { return _path; }
    void setPath(const QString& path);
    quint32 revision() const { return _revision; }
    void setRevision(quint32 revision);
    qreal frameFraction() const { return _frameFraction; }
    void setFrameFraction(qreal fraction);
    QRectF pictureRect() const { return _pictureRect; }
    bool hasPicture() const { return !_image.isNull(); }

    // The library that holds the covers; the app-wide one unless set (tests).
    void setLibrary(LibraryService* library);
    // Pictures computed so far by this item (tests).
    int renderCount() const { return _renderCount; }

    // The blurred, veiled and vignetted backdrop of a cover for an area of
    // `size` logical pixels. The blur runs at a quarter of that size (a sigma
    // of 7 hides any detail the upscale could lose); the texture is stretched
    // back with linear filtering.
    static QImage renderBackdrop(const QImage& cover, QSize size);
    // The cover fitted inside a square of side `side` device pixels with
    // rounded corners, and the fitted size.
    static QImage renderFramed(const QImage& cover, int side, qreal cornerRadius);
    // Fitted rectangle of a picture of `pictureSize` in a centred square of
    // `fraction` of the smaller side of `area`.
    static QRectF framedRect(QSizeF pictureSize, QSizeF area, qreal fraction);

signals:
    void framedChanged();
    void pathChanged();
    void revisionChanged();
    void frameFractionChanged();
    void pictureRectChanged();
    void hasPictureChanged();
    // A new picture is on screen (tests, benchmarks).
    void pictureReady();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    void _schedule();
    void _start();
    QCoro::Task<> _load(quint64 run, LibraryService* library, QString path);
    void _clear();
    void _onRendered(quint64 run, QImage image, QSizeF coverSize);
    void _updatePictureRect();

    bool _framed = false;
    QString _path;
    quint32 _revision = 0;
    qreal _frameFraction = 0.68;
    QPointer<LibraryService> _library;
    QImage _image;
    QSizeF _coverSize;
    QRectF _pictureRect;
    bool _textureStale = false;
    bool _scheduled = false;
    quint64 _run = 0;
    int _renderCount = 0;
};
