#pragma once

#include "utils/service_registry.h"
#include "streams/stream_records.h"
#include "streams/youtube_client.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class HttpClient;
class SoundcloudClient;

// Knows what a stream link is and turns YouTube and SoundCloud links into a
// direct audio URL libmpv can open (cached for 5 hours), checks that a link
// works, reads a link's metadata and lists the videos of a YouTube playlist.
// The link tests are static and pure; everything else runs on the UI thread
// and throws SonavellError.
//
// Bounds: validation waits 12 s for the status line; artwork downloads 15 s
// and 10 MiB; the clients state their own (15 s per API request).
class StreamResolverService : public QObject {
    Q_OBJECT
public:
    static constexpr int cacheLifetimeSecs = 5 * 60 * 60;
    static constexpr int validateTimeoutMs = 12000;
    static constexpr int artworkTimeoutMs = 15000;
    static constexpr qint64 maxArtworkBytes = 10 * 1024 * 1024;

    explicit StreamResolverService(QObject* parent = nullptr);
    ~StreamResolverService() override;

    static StreamResolverService* instance();

    Q_INVOKABLE static bool isStreamUrl(const QString& path);
    Q_INVOKABLE static bool isYoutubeUrl(const QString& url);
    Q_INVOKABLE static bool isYoutubePlaylistUrl(const QString& url);
    Q_INVOKABLE static bool isSoundcloudUrl(const QString& url);
    Q_INVOKABLE static QString canonicalUrl(const QString& url);
    Q_INVOKABLE bool needsHttpChunking(const QString& url) const;

    QCoro::Task<ResolvedStream> resolveStream(QString url);
    QCoro::Task<StreamMeta> fetchMeta(QString url);
    // Completes when the link is playable; throws otherwise.
    QCoro::Task<> validate(QString url);
    QCoro::Task<PlaylistFetchResult> fetchPlaylistTracks(QString url);

    // The player clients tried in order when resolving a YouTube video.
    static QList<YoutubePlayerClient> playerClients();
    // "context" -> "client" -> "userAgent" of a client payload, when present
    // and not empty.
    static std::optional<QString> userAgentOf(const QJsonObject& payload);

    // Seams for tests and for pointing the clients elsewhere. The service
    // takes ownership of the clients.
    void setYoutubeClient(YoutubeClient* client);
    void setSoundcloudClient(SoundcloudClient* client);
    void setClock(std::function<QDateTime()> now);
    void setValidateTimeoutMs(int ms);
    HttpClient* httpClient() const { return _http; }

private:
    struct _CachedStream {
        ResolvedStream stream;
        QDateTime expiresAt;
    };

    YoutubeClient* _youtube();
    SoundcloudClient* _soundcloud();
    std::optional<ResolvedStream> _cached(const QString& key) const;
    void _store(const QString& key, const ResolvedStream& stream);
    QCoro::Task<std::optional<QByteArray>> _fetchArtwork(QString url);
    static QString _titleFromUrl(const QString& url);
    static ResolvedStream _acceptStream(const QString& url, const std::optional<QString>& userAgent);

    QPointer<YoutubeClient> _client;
    QPointer<SoundcloudClient> _scClient;
    QHash<QString, _CachedStream> _cache;
    HttpClient* _http;
    std::function<QDateTime()> _now;
    int _validateTimeoutMs = validateTimeoutMs;
};

// QML's StreamResolverService is the registry's instance (see ServiceRegistry::forQml).
struct StreamResolverServiceForQml {
    Q_GADGET
    QML_FOREIGN(StreamResolverService)
    QML_NAMED_ELEMENT(StreamResolverService)
    QML_SINGLETON
public:
    static StreamResolverService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<StreamResolverService>(); }
};
