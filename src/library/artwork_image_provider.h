#pragma once

#include <QQuickAsyncImageProvider>
#include <QSize>

#include <functional>
#include <memory>

class LibraryService;
class QQmlEngine;

// Serves covers to QML as "image://artwork/<percent-encoded path>?rev=N".
// The revision only makes the URL change when a cover is replaced, so the
// engine's image cache never shows the old picture.
//
// A request never blocks the thread that makes it: the bytes come from the
// library's cover cache, or from the database in pieces spread over several
// turns, on the UI thread (the only thread that may touch either), and are
// decoded in a pool of its own
// at the requested size. A square request, the shape of a table cell, is
// filled and centre-cropped; any other keeps the cover's aspect ratio within
// the requested bounds.
class ArtworkImageProvider : public QQuickAsyncImageProvider {
public:
    // Decodes `bytes` at `requestedSize`; an empty image, with `error` set,
    // when they do not decode.
    using Decoder = std::function<QImage(const QByteArray& bytes, QSize requestedSize, QString* error)>;

    // Without a library, the app-wide one is looked up on the first request,
    // so installing the provider creates nothing.
    explicit ArtworkImageProvider(LibraryService* library = nullptr);
    ~ArtworkImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // Replaces the decoder the pool runs (tests count or hold decodes with
    // it); set before the first request.
    void setDecoder(Decoder decoder);

    // Registers a provider under "artwork" on the engine.
    static void install(QQmlEngine* engine, LibraryService* library = nullptr);
    static QString urlFor(const QString& path, quint32 revision);
    // The track path inside an image id as the engine hands it over.
    static QString pathFromId(const QString& id);
    // The default decoder.
    static QImage decode(const QByteArray& bytes, QSize requestedSize, QString* error);

private:
    struct Core;
    // Shared with the queued fetches, which may still be posted to the UI
    // thread when the engine deletes the provider.
    std::shared_ptr<Core> _core;
};
