#include "library/artwork_image_provider.h"

#include "library/library_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

ArtworkImageProvider::ArtworkImageProvider(LibraryService* library)
    : QQuickImageProvider(QQmlImageProviderBase::Image), _library(library), _useRegistry(library == nullptr) {
}

QByteArray ArtworkImageProvider::_bytesFor(const QString& path) const {
    LibraryService* library = _useRegistry ? ServiceRegistry::get<LibraryService>() : _library.data();
    return library ? library->artworkFor(path) : QByteArray();
}

void ArtworkImageProvider::install(QQmlEngine* engine, LibraryService* library) {
    engine->addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider(library));
}

QString ArtworkImageProvider::urlFor(const QString& path, quint32 revision) {
    return QStringLiteral("image://artwork/") + QString::fromLatin1(QUrl::toPercentEncoding(path)) +
           QStringLiteral("?rev=") + QString::number(revision);
}

QString ArtworkImageProvider::pathFromId(const QString& id) {
    // Every '?' of the path itself was encoded, so the last one starts the
    // revision; the engine may have decoded other escapes already.
    const qsizetype query = id.lastIndexOf(QLatin1Char('?'));
    const QString encoded = query < 0 ? id : id.left(query);
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

QImage ArtworkImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString path = pathFromId(id);
    QByteArray bytes;
    // The cover cache and the database belong to the UI thread; an
    // asynchronous Image asks from a loader thread and waits for the bytes.
    QObject* uiThreadObject = QCoreApplication::instance();
    if (!uiThreadObject || QThread::currentThread() == uiThreadObject->thread())
        bytes = _bytesFor(path);
    else
        QMetaObject::invokeMethod(
            uiThreadObject, [this, path] { return _bytesFor(path); }, Qt::BlockingQueuedConnection, &bytes);
    QImage image = QImage::fromData(bytes);
    if (size)
        *size = image.size();
    if (image.isNull())
        return image;
    const int w = requestedSize.width();
    const int h = requestedSize.height();
    if (w > 0 && h > 0)
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else if (w > 0)
        image = image.scaledToWidth(w, Qt::SmoothTransformation);
    else if (h > 0)
        image = image.scaledToHeight(h, Qt::SmoothTransformation);
    return image;
}
