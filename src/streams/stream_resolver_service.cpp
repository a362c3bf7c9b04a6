/*
 * Turns stream links into addresses libmpv can open, and reads their metadata. resolveStream sends
 * SoundCloud links through the SoundcloudClient and YouTube links through the YoutubeClient,
 * trying each player client in order. Any other link is only checked to be plain http(s).
 * SoundCloud and YouTube results go into a hash keyed by link, whose expiry is measured with the
 * replaceable clock. Both clients are built lazily on the service's own HttpClient unless a setter
 * installed one first. fetchMeta, validate and fetchPlaylistTracks reuse those clients, and
 * validate reuses resolveStream itself.
 */
#include "streams/stream_resolver_service.h"

#include "streams/soundcloud_client.h"
#include "utils/async.h"
#include "utils/http_client.h"
#include "utils/media_files.h"

#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The first two bytes only: enough for the server to show it serves the link.
HttpHeaders rangeHeader() { return {{QByteArrayLiteral("Range"), QByteArrayLiteral("bytes=0-1")}}; }

} // namespace

// _now starts as the wall clock and setClock replaces it, which is all the cache expiry reads. The
// HttpClient is parented to the service, so it lives exactly as long as the service.
StreamResolverService::StreamResolverService(QObject* parent)
    : QObject(parent), _http(new HttpClient(this)), _now([] { return QDateTime::currentDateTime(); }) {}

StreamResolverService::~StreamResolverService() = default;

StreamResolverService* StreamResolverService::instance() { return ServiceRegistry::get<StreamResolverService>(); }

bool StreamResolverService::isStreamUrl(const QString& path) {
    return MediaFiles::isStreamUrl(path);
}
bool StreamResolverService::isYoutubeUrl(const QString& url) {
    return MediaFiles::isYoutubeUrl(url);
}
bool StreamResolverService::isYoutubePlaylistUrl(const QString& url) {
    return MediaFiles::isYoutubePlaylistUrl(url);
}
bool StreamResolverService::isSoundcloudUrl(const QString& url) {
    return MediaFiles::isSoundcloudUrl(url);
}

// Two links that yield the same video id collapse to the same watch address, so they share one
// cache entry. Links without a parseable id come back unchanged.
QString StreamResolverService::canonicalUrl(const QString& url) {
    const QString id = YoutubeClient::parseVideoId(url);
    return id.isEmpty() ? url : YoutubeClient::watchUrl(id);
}

bool StreamResolverService::needsHttpChunking(const QString& url) const {
    return MediaFiles::needsHttpChunking(url);
}

// The list order is the order both resolveStream and fetchMeta try the clients. The second entry
// is YoutubeClient's iOS client, which carries its own headers and user agent.
QList<YoutubePlayerClient> StreamResolverService::playerClients() {
    // The program's own client first: it needs no extra headers and no user
    // agent of its own.
    YoutubePlayerClient own;
    own.name = QStringLiteral("ANDROID_VR");
    own.payload = QJsonObject{
        {QStringLiteral("context"),
         QJsonObject{{QStringLiteral("client"),
                      QJsonObject{{QStringLiteral("clientName"), QStringLiteral("ANDROID_VR")},
                                  {QStringLiteral("clientVersion"), QStringLiteral("1.56.21")},
                                  {QStringLiteral("deviceModel"), QStringLiteral("Quest 3")},
                                  {QStringLiteral("osVersion"), QStringLiteral("12")},
                                  {QStringLiteral("osName"), QStringLiteral("Android")},
                                  {QStringLiteral("androidSdkVersion"), QStringLiteral("32")},
                                  {QStringLiteral("hl"), QStringLiteral("en")},
                                  {QStringLiteral("timeZone"), QStringLiteral("UTC")},
                                  {QStringLiteral("utcOffsetMinutes"), 0}}}}}};
    return {own, YoutubeClient::iosClient()};
}

// For the first client in playerClients the payload has no userAgent, so the result is nullopt and
// the stream carries no user agent. For the iOS client it is that client's agent string.
std::optional<QString> StreamResolverService::userAgentOf(const QJsonObject& payload) {
    const QString ua = payload.value(QLatin1String("context"))
                           .toObject()
                           .value(QLatin1String("client"))
                           .toObject()
                           .value(QLatin1String("userAgent"))
                           .toString();
    if (ua.isEmpty())
        return std::nullopt;
    return ua;
}

// The previous client is handed to deleteLater, so it is destroyed from the event loop rather than
// inside this call. Passing null empties the slot, and the next _youtube() call then builds a
// default client. Reparenting ties the new client's lifetime to the service.
void StreamResolverService::setYoutubeClient(YoutubeClient* client) {
    if (_client)
        _client->deleteLater();
    _client = client;
    if (client)
        client->setParent(this);
}

// Same rules as setYoutubeClient, for the SoundCloud slot.
void StreamResolverService::setSoundcloudClient(SoundcloudClient* client) {
    if (_scClient)
        _scClient->deleteLater();
    _scClient = client;
    if (client)
        client->setParent(this);
}

void StreamResolverService::setClock(std::function<QDateTime()> now) { _now = std::move(now); }
// Only validate's header wait uses this value; it replaces the 12 s default.
void StreamResolverService::setValidateTimeoutMs(int ms) { _validateTimeoutMs = ms; }

// _client is a QPointer, so a client deleted elsewhere reads as null and is rebuilt here on the
// next call.
YoutubeClient* StreamResolverService::_youtube() {
    if (!_client)
        _client = new YoutubeClient(_http, YoutubeClient::defaultApiBase(), this);
    return _client;
}

SoundcloudClient* StreamResolverService::_soundcloud() {
    if (!_scClient)
        _scClient = new SoundcloudClient(_http, SoundcloudClient::defaultApiBase(),
                                         SoundcloudClient::defaultSiteBase(), this);
    return _scClient;
}

// An entry is a hit only while expiresAt is strictly later than now; at exactly expiresAt it is
// already a miss. Expired entries are not removed; the next successful resolve overwrites them.
std::optional<ResolvedStream> StreamResolverService::_cached(const QString& key) const {
    const auto it = _cache.constFind(key);
    if (it == _cache.constEnd() || !(it->expiresAt > _now()))
        return std::nullopt;
    return it->stream;
}

void StreamResolverService::_store(const QString& key, const ResolvedStream& stream) {
    // For example, a stream stored at 10:00 expires at 15:00. insert replaces any earlier entry
    // under the same key.
    _cache.insert(key, _CachedStream{stream, _now().addSecs(cacheLifetimeSecs)});
}

// libmpv opens whatever it is given, including local files and protocol
// wrappers, so only plain http(s) addresses leave the resolver. The user agent
// becomes a request header: control characters (CR, LF, NUL and the rest)
// would let a value start a header of its own.
ResolvedStream StreamResolverService::_acceptStream(const QString& url, const std::optional<QString>& userAgent) {
    // Both tests must pass. StrictMode makes a malformed address fail to parse instead of being
    // repaired, and left(200) keeps the error text bounded.
    if (!isStreamUrl(url) || !HttpClient::isHttpUrl(QUrl(url, QUrl::StrictMode)))
        throw SonavellError(QStringLiteral("Not an http(s) stream URL: ") + url.left(200));
    if (userAgent) {
        // For example, "agent\r\nX: y" is rejected for its 0x0D. Tab (0x09) and DEL (0x7f) are
        // rejected too, while characters from 0x80 up are allowed.
        const bool bad = std::any_of(userAgent->cbegin(), userAgent->cend(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
        if (bad)
            throw SonavellError(QStringLiteral("Invalid user agent for ") + url.left(200));
    }
    return ResolvedStream{url, userAgent};
}

QCoro::Task<ResolvedStream> StreamResolverService::resolveStream(QString url) {
    // SoundCloud links are cached under the link as given, not under a canonical form, so two
    // spellings of one track resolve separately.
    if (isSoundcloudUrl(url)) {
        if (auto hit = _cached(url))
            co_return *hit;
        SoundcloudClient* sc = _soundcloud();
        const SoundcloudTrack track = co_await sc->getTrack(url);
        if (track.transcodings.isEmpty())
            throw SonavellError(QStringLiteral("SoundCloud track has no streams: ") + url);
        // The first "hls" transcoding wins wherever it sits; otherwise the first in the list is
        // used. For example, [progressive, hls] picks hls and [progressive, progressive] picks the
        // first.
        const auto hls = std::find_if(track.transcodings.cbegin(), track.transcodings.cend(),
                                      [](const SoundcloudTranscoding& t) { return t.protocol == QLatin1String("hls"); });
        const SoundcloudTranscoding chosen = hls != track.transcodings.cend() ? *hls : track.transcodings.first();
        const QString streamUrl = co_await _soundcloud()->streamUrl(track, chosen);
        const ResolvedStream stream = _acceptStream(streamUrl, std::nullopt);
        _store(url, stream);
        co_return stream;
    }
    // Links that are neither YouTube nor SoundCloud are not cached. Anything that is not a plain
    // http(s) stream address throws here.
    if (!isYoutubeUrl(url))
        co_return _acceptStream(url, std::nullopt);

    const QString canonical = canonicalUrl(url);
    if (auto hit = _cached(canonical))
        co_return *hit;
    const QString videoId = YoutubeClient::parseVideoId(canonical);
    // Each client failure, whether thrown or an empty stream list, overwrites lastError and moves
    // on to the next client. So only the last client's message reaches the final error.
    QString lastError = QStringLiteral("no player client");
    for (const YoutubePlayerClient& client : playerClients()) {
        try {
            const QList<YoutubeAudioStream> streams = co_await _youtube()->getAudioStreams(videoId, client);
            if (streams.isEmpty())
                throw SonavellError(client.name + QStringLiteral(" client: no audio-only stream"));
            // max_element keeps the first of equal maxima. For example, bitrates 128000, 160000,
            // 160000 pick the second stream.
            const auto best = std::max_element(streams.cbegin(), streams.cend(),
                                               [](const YoutubeAudioStream& a, const YoutubeAudioStream& b) {
                                                   return a.bitrate < b.bitrate;
                                               });
            // _acceptStream runs inside the try, so an address or user agent it rejects for one
            // client lets the next client try.
            const ResolvedStream stream = _acceptStream(best->url, userAgentOf(client.payload));
            _store(canonical, stream);
            co_return stream;
        } catch (const std::exception& e) {
            lastError = QString::fromUtf8(e.what());
        }
    }
    throw SonavellError(QStringLiteral("No playable audio stream for ") + canonical + QStringLiteral(": ") +
                        lastError);
}

// Artwork never fails its caller: an exception, a status other than 200 (206 included) or an empty
// body all yield nullopt.
QCoro::Task<std::optional<QByteArray>> StreamResolverService::_fetchArtwork(QString url) {
    try {
        const HttpResponse r =
            co_await _http->get(QUrl(url, QUrl::StrictMode), {}, HttpLimits{artworkTimeoutMs, maxArtworkBytes});
        if (r.status == 200 && !r.body.isEmpty())
            co_return r.body;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<StreamMeta> StreamResolverService::fetchMeta(QString url) {
    StreamMeta meta;
    // The link is used as given; no canonicalUrl step is needed, because only its video id is
    // read.
    if (isYoutubeUrl(url)) {
        const QString videoId = YoutubeClient::parseVideoId(url);
        std::optional<YoutubeVideo> video;
        QString lastError;
        for (const YoutubePlayerClient& client : playerClients()) {
            try {
                video = co_await _youtube()->getVideo(videoId, client);
                break;
            } catch (const std::exception& e) {
                lastError = QString::fromUtf8(e.what());
            }
        }
        // The player client list is never empty, so reaching here means every client threw, and
        // lastError holds the last message.
        if (!video)
            throw SonavellError(lastError);
        meta.title = video->title;
        if (!video->author.isEmpty())
            meta.artist = video->author;
        meta.durationSec = video->durationSec;
        if (!video->thumbnailUrl.isEmpty())
            meta.artwork = co_await _fetchArtwork(video->thumbnailUrl);
        co_return meta;
    }
    // Other links cost no request: only a title taken from the address.
    if (!isSoundcloudUrl(url)) {
        meta.title = _titleFromUrl(url);
        co_return meta;
    }
    const SoundcloudTrack track = co_await _soundcloud()->getTrack(url);
    if (!track.artworkUrl.isEmpty()) {
        QString artworkUrl = track.artworkUrl;
        // Each "-large" in the address becomes "-t500x500"; an address without it is fetched
        // unchanged.
        artworkUrl.replace(QLatin1String("-large"), QLatin1String("-t500x500"));
        meta.artwork = co_await _fetchArtwork(artworkUrl);
    }
    meta.title = track.title;
    if (!track.username.isEmpty())
        meta.artist = track.username;
    // Milliseconds are rounded to the nearest second, with halves rounded up: 215499 ms gives 215
    // and 215500 gives 216. A zero duration is stored as 0, unlike YouTube, where it becomes no
    // duration.
    meta.durationSec = int(std::llround(double(track.durationMs) / 1000.0));
    co_return meta;
}

QString StreamResolverService::_titleFromUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return url;
    const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty())
        return segments.last();
    if (!parsed.host().isEmpty())
        return parsed.host();
    return url;
}

QCoro::Task<> StreamResolverService::validate(QString url) {
    // YouTube and SoundCloud links are proven by a full resolve, which also fills the cache, so a
    // later play can be served from it.
    const QString canonical = canonicalUrl(url);
    if (isYoutubeUrl(canonical) || isSoundcloudUrl(canonical)) {
        co_await resolveStream(canonical);
        co_return;
    }
    // Only the status line and headers are awaited: a radio station's body
    // never ends, and the first two bytes prove nothing more.
    const HttpResponse r =
        co_await _http->getHeaders(QUrl(canonical, QUrl::StrictMode), rangeHeader(), _validateTimeoutMs);
    // Any status below 400, including redirects and 206, counts as playable.
    if (r.status >= 400)
        throw SonavellError(QStringLiteral("HTTP ") + QString::number(r.status));
}

QCoro::Task<PlaylistFetchResult> StreamResolverService::fetchPlaylistTracks(QString url) {
    // A link without a playlist id fails before any request is made.
    const QString playlistId = YoutubeClient::parsePlaylistId(url);
    if (playlistId.isEmpty())
        throw SonavellError(QStringLiteral("Not a YouTube playlist link: ") + url);
    const YoutubePlaylist playlist = co_await _youtube()->getPlaylist(playlistId);
    PlaylistFetchResult result;
    result.title = playlist.title;
    result.videos.reserve(playlist.videos.size());
    // Thumbnail and watch addresses are built from each video id rather than read from the answer.
    for (const YoutubePlaylistVideo& v : playlist.videos)
        result.videos.append(PlaylistVideoEntry{v.author, v.durationSec, YoutubeClient::thumbnailUrl(v.id), v.title,
                                                YoutubeClient::watchUrl(v.id)});
    co_return result;
}
