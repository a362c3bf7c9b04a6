/*
 * Talks to YouTube's internal web API by POSTing JSON to /youtubei/v1/<endpoint> under a
 * configurable base. _post is the single transport: it adds the JSON content type and the size and
 * time limits, and turns a non-200 status or a non-object body into a SonavellError. getVideo and
 * getAudioStreams send a "player" request built from a caller-chosen client payload and headers.
 * getPlaylist pages through "browse" requests with a fixed web context, walking each whole answer
 * for videos and the next continuation token. The static helpers build watch and thumbnail
 * addresses and leave id parsing to MediaFiles.
 */
#include "streams/youtube_client.h"

#include "utils/async.h"
#include "utils/media_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace {

// These hosts are fixed whatever _apiBase is, so built addresses stay on the public hosts even
// when the API points at a test server.
const QString watchHost = QStringLiteral("www.youtube.com");
const QString thumbnailHost = QStringLiteral("i.ytimg.com");

QString textOf(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("simpleText")))
        return o.value(QLatin1String("simpleText")).toString();
    // Only the first run is read: {runs:[{text:"A"},{text:"B"}]} gives "A". A missing field gives
    // an empty string.
    return o.value(QLatin1String("runs")).toArray().at(0).toObject().value(QLatin1String("text")).toString();
}

// Durations come as decimal text; zero is what live videos report, which
// means "no duration".
std::optional<int> secondsOf(const QJsonValue& v) {
    double n = 0;
    if (v.isString()) {
        bool ok = false;
        n = v.toString().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else if (v.isDouble()) {
        n = v.toDouble();
    }
    // Values from 1 to INT_MAX are kept and fractions are truncated: "212.7" gives 212, while
    // "0.5", "abc", null or a missing value give nullopt. NaN fails the n >= 1 test.
    if (!(n >= 1) || n > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(n);
}

// The browse requests use this context, which has no user agent; no extra headers go with them.
QJsonObject webClientContext() {
    return QJsonObject{{QStringLiteral("client"),
                        QJsonObject{{QStringLiteral("clientName"), QStringLiteral("WEB")},
                                    {QStringLiteral("clientVersion"), QStringLiteral("2.20241126.01.00")},
                                    {QStringLiteral("hl"), QStringLiteral("en")},
                                    {QStringLiteral("timeZone"), QStringLiteral("UTC")},
                                    {QStringLiteral("utcOffsetMinutes"), 0}}}};
}

// Depth-first walk in array order: the videos come out in playlist order.
void collectPlaylistItems(const QJsonValue& node, QList<YoutubePlaylistVideo>& videos, QString& continuation,
                          int depth = 0) {
    // Both array and object levels add to depth, so anything nested deeper than 64 levels is
    // silently skipped.
    if (depth > 64)
        return;
    if (node.isArray()) {
        for (const QJsonValue& child : node.toArray())
            collectPlaylistItems(child, videos, continuation, depth + 1);
        return;
    }
    if (!node.isObject())
        return;
    const QJsonObject o = node.toObject();
    // QJsonObject keeps its keys sorted, so within one object the children are visited in key
    // order; only arrays keep document order.
    for (auto it = o.begin(); it != o.end(); ++it) {
        // A matched renderer is not searched further. One whose videoId fails the id test is
        // dropped whole, together with anything nested inside it.
        if (it.key() == QLatin1String("playlistVideoRenderer")) {
            const QJsonObject r = it.value().toObject();
            const QString id = r.value(QLatin1String("videoId")).toString();
            if (!MediaFiles::isYoutubeVideoId(id))
                continue;
            videos.append({id, textOf(r.value(QLatin1String("title"))),
                           textOf(r.value(QLatin1String("shortBylineText"))),
                           secondsOf(r.value(QLatin1String("lengthSeconds")))});
        } else if (it.key() == QLatin1String("continuationItemRenderer")) {
            const QString token = it.value()
                                      .toObject()
                                      .value(QLatin1String("continuationEndpoint"))
                                      .toObject()
                                      .value(QLatin1String("continuationCommand"))
                                      .toObject()
                                      .value(QLatin1String("token"))
                                      .toString();
            // When several tokens appear, the last one visited wins.
            if (!token.isEmpty())
                continuation = token;
        } else {
            collectPlaylistItems(it.value(), videos, continuation, depth + 1);
        }
    }
}

} // namespace

YoutubeClient::YoutubeClient(HttpClient* http, QString apiBase, QObject* parent)
    : QObject(parent), _http(http), _apiBase(std::move(apiBase)) {
    while (_apiBase.endsWith(QLatin1Char('/')))
        _apiBase.chop(1);
}

QString YoutubeClient::defaultApiBase() { return QStringLiteral("https://www.youtube.com"); }

QString YoutubeClient::parseVideoId(const QString& text) {
    return MediaFiles::youtubeVideoId(text);
}

QString YoutubeClient::parsePlaylistId(const QString& text) {
    return MediaFiles::youtubePlaylistId(text);
}

QString YoutubeClient::watchUrl(const QString& videoId) {
    return QStringLiteral("https://") + watchHost + QStringLiteral("/watch?v=") + videoId;
}

QString YoutubeClient::thumbnailUrl(const QString& videoId) {
    return QStringLiteral("https://") + thumbnailHost + QStringLiteral("/vi/") + videoId +
           QStringLiteral("/hqdefault.jpg");
}

YoutubePlayerClient YoutubeClient::iosClient() {
    // The version appears in the payload, in a header and inside the user agent literal, so
    // changing it means changing all three. The payload copy of the agent is what
    // StreamResolverService reads for playback.
    const QString version = QStringLiteral("19.45.4");
    const QString userAgent =
        QStringLiteral("com.google.ios.youtube/19.45.4 (iPhone16,2; U; CPU iOS 18_1_0 like Mac OS X;)");
    YoutubePlayerClient c;
    c.name = QStringLiteral("IOS");
    c.payload = QJsonObject{
        {QStringLiteral("context"),
         QJsonObject{{QStringLiteral("client"),
                      QJsonObject{{QStringLiteral("clientName"), QStringLiteral("IOS")},
                                  {QStringLiteral("clientVersion"), version},
                                  {QStringLiteral("deviceMake"), QStringLiteral("Apple")},
                                  {QStringLiteral("deviceModel"), QStringLiteral("iPhone16,2")},
                                  {QStringLiteral("osName"), QStringLiteral("iPhone")},
                                  {QStringLiteral("osVersion"), QStringLiteral("18.1.0.22B83")},
                                  {QStringLiteral("userAgent"), userAgent},
                                  {QStringLiteral("hl"), QStringLiteral("en")},
                                  {QStringLiteral("timeZone"), QStringLiteral("UTC")},
                                  {QStringLiteral("utcOffsetMinutes"), 0}}}}}};
    c.headers = {{"User-Agent", userAgent.toUtf8()},
                 {"X-YouTube-Client-Name", "5"},
                 {"X-YouTube-Client-Version", version.toUtf8()}};
    return c;
}

QCoro::Task<QJsonObject> YoutubeClient::_post(QString endpoint, QJsonObject body, HttpHeaders headers) {
    const QUrl url(_apiBase + QStringLiteral("/youtubei/v1/") + endpoint + QStringLiteral("?prettyPrint=false"));
    // headers is a by-value copy, so appending the content type does not touch the caller's list.
    headers.append(qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")));
    const HttpResponse r = co_await _http->post(url, QJsonDocument(body).toJson(QJsonDocument::Compact), headers,
                                                HttpLimits{requestTimeoutMs, maxBodyBytes});
    // Any status other than 200 throws, 204 included, and the message names the endpoint and the
    // status.
    if (r.status != 200)
        throw SonavellError(QStringLiteral("YouTube %1 request failed: HTTP %2").arg(endpoint).arg(r.status));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw SonavellError(QStringLiteral("YouTube %1 answer is not a JSON object").arg(endpoint));
    co_return doc.object();
}

QCoro::Task<QJsonObject> YoutubeClient::_player(QString videoId, YoutubePlayerClient client) {
    QJsonObject body = client.payload;
    // videoId sits at the top level of the body, beside the payload's "context".
    body.insert(QStringLiteral("videoId"), videoId);
    co_return co_await _post(QStringLiteral("player"), body, client.headers);
}

QCoro::Task<YoutubeVideo> YoutubeClient::getVideo(QString videoId, YoutubePlayerClient client) {
    const QJsonObject answer = co_await _player(videoId, client);
    const QJsonObject details = answer.value(QLatin1String("videoDetails")).toObject();
    // Missing or empty videoDetails counts as not found. The playability reason is appended when
    // present, giving "YouTube video abc not found: <reason>".
    if (details.isEmpty()) {
        const QString reason =
            answer.value(QLatin1String("playabilityStatus")).toObject().value(QLatin1String("reason")).toString();
        throw SonavellError(QStringLiteral("YouTube video %1 not found%2")
                                .arg(videoId, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    YoutubeVideo v;
    v.id = videoId;
    v.title = details.value(QLatin1String("title")).toString();
    v.author = details.value(QLatin1String("author")).toString();
    v.durationSec = secondsOf(details.value(QLatin1String("lengthSeconds")));
    // The thumbnail with the largest width × height and a non-empty url wins, and ties keep the
    // earlier one. Starting at -1 lets a lone thumbnail without sizes (area 0) still win, and the
    // qint64 product cannot overflow.
    qint64 bestArea = -1;
    const QJsonArray thumbs =
        details.value(QLatin1String("thumbnail")).toObject().value(QLatin1String("thumbnails")).toArray();
    for (const QJsonValue& t : thumbs) {
        const QJsonObject o = t.toObject();
        const qint64 area = qint64(o.value(QLatin1String("width")).toInt()) * o.value(QLatin1String("height")).toInt();
        const QString url = o.value(QLatin1String("url")).toString();
        if (!url.isEmpty() && area > bestArea) {
            bestArea = area;
            v.thumbnailUrl = url;
        }
    }
    co_return v;
}

QCoro::Task<QList<YoutubeAudioStream>> YoutubeClient::getAudioStreams(QString videoId, YoutubePlayerClient client) {
    const QJsonObject answer = co_await _player(videoId, client);
    const QJsonObject playability = answer.value(QLatin1String("playabilityStatus")).toObject();
    const QString status = playability.value(QLatin1String("status")).toString();
    // Any status but "OK" throws, with the client name, the status (or "no playability status")
    // and the reason in parentheses when present.
    if (status != QLatin1String("OK")) {
        const QString reason = playability.value(QLatin1String("reason")).toString();
        throw SonavellError(QStringLiteral("%1 client: %2%3")
                                .arg(client.name, status.isEmpty() ? QStringLiteral("no playability status") : status,
                                     reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')));
    }
    QList<YoutubeAudioStream> streams;
    const QJsonArray formats =
        answer.value(QLatin1String("streamingData")).toObject().value(QLatin1String("adaptiveFormats")).toArray();
    for (const QJsonValue& f : formats) {
        const QJsonObject o = f.toObject();
        const QString mime = o.value(QLatin1String("mimeType")).toString();
        const QString url = o.value(QLatin1String("url")).toString();
        // Only formats whose MIME type starts with "audio/" and that carry a direct url are kept.
        // A missing bitrate becomes 0.
        if (!mime.startsWith(QLatin1String("audio/")) || url.isEmpty())
            continue;
        streams.append({url, qint64(o.value(QLatin1String("bitrate")).toDouble()), mime});
    }
    co_return streams;
}

QCoro::Task<YoutubePlaylist> YoutubeClient::getPlaylist(QString playlistId) {
    YoutubePlaylist playlist;
    playlist.id = playlistId;
    // Only the first request names the playlist, as "VL" plus its id. Later pages send just the
    // continuation token with the same context.
    QJsonObject body{{QStringLiteral("context"), webClientContext()},
                     {QStringLiteral("browseId"), QStringLiteral("VL") + playlistId}};
    QSet<QString> seenTokens;
    for (int page = 0; page < maxPlaylistPages; ++page) {
        const QJsonObject answer = co_await _post(QStringLiteral("browse"), body, {});
        QString continuation;
        const qsizetype before = playlist.videos.size();
        collectPlaylistItems(answer, playlist.videos, continuation);
        if (page == 0) {
            playlist.title = answer.value(QLatin1String("metadata"))
                                 .toObject()
                                 .value(QLatin1String("playlistMetadataRenderer"))
                                 .toObject()
                                 .value(QLatin1String("title"))
                                 .toString();
            // Not-found is judged on the first page alone, when it has neither a title nor a
            // video. The title is also read only from that page.
            if (playlist.title.isEmpty() && playlist.videos.isEmpty())
                throw SonavellError(QStringLiteral("YouTube playlist %1 not found").arg(playlistId));
        }
        // Paging stops when there is no token, when a token comes back a second time, when a page
        // adds no videos, or after maxPlaylistPages requests. The middle two end loops that would
        // otherwise run to the page limit.
        if (continuation.isEmpty() || seenTokens.contains(continuation) || playlist.videos.size() == before)
            break;
        seenTokens.insert(continuation);
        body = QJsonObject{{QStringLiteral("context"), webClientContext()},
                           {QStringLiteral("continuation"), continuation}};
    }
    co_return playlist;
}
