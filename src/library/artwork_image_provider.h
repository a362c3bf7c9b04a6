#pragma once

#include <QPointer>
#include <QQuickImageProvider>

class LibraryService;
class QQmlEngine;

// Serves covers to QML as "image://artwork/<percent-encoded path>?rev=N".
// The revision only makes the URL change when a cover is replaced, so the
// engine's image cache never shows the old picture. Images come scaled to
// the requested size, keeping their aspect ratio.
class ArtworkImageProvider : public QQuickImageProvider {
public:
    // Without a library, the app-wide one is looked up on the first request,
    // so installing the provider creates nothing.
    explicit ArtworkImageProvider(LibraryService* library = nullptr);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Registers a provider under "artwork" on the engine.
    static void install(QQmlEngine* engine, LibraryService* library = nullptr);
    static QString urlFor(const QString& path, quint32 revision);
    // The track path inside an image id as the engine hands it over.
    static QString pathFromId(const QString& id);

private:
    QByteArray _bytesFor(const QString& path) const;

    QPointer<LibraryService> _library;
    bool _useRegistry;
};
