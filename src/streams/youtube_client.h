#pragma once

#include "utils/http_client.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// One player client of the internal player API: the JSON payload it sends
// ({"context": {"client": {...}}}, the video id is added per request), the
// extra request headers it needs and a name for error texts.
struct YoutubePlayerClient {
    QString name;
    QJsonObject payload;
    HttpHeaders headers;
};

struct YoutubeVideo {
    QString id;
    QString title;
    QString author;
    std::optional<int> durationSec;
    QString thumbnailUrl; // the largest thumbnail the answer lists
};

struct YoutubeAudioStream {
    QString url;
    qint64 bitrate = 0;
    QString mimeType;
};

struct YoutubePlaylistVideo {
    QString id;
    QString title;
    QString author;
    std::optional<int> durationSec;
};

struct YoutubePlaylist {
    QString id;
    QString title;
    QList<YoutubePlaylistVideo> videos; // in playlist order
};

// A small client for YouTube's internal web API ("youtubei"). The identity
// hosts that end up in stored paths (the watch address, the thumbnail host)
// are fixed; the API base is injectable so tests can use a local server.
//
// Wire contract (all requests POST JSON to <apiBase>/youtubei/v1/<endpoint>
// ?prettyPrint=false, Content-Type application/json):
//
// player: request {"context": {"client": {...}}, "videoId": id}.
//   Response fields read:
//     playabilityStatus.status   "OK" or a failure word; playabilityStatus.reason
//     videoDetails.videoId, .title, .author, .lengthSeconds (decimal text),
//     videoDetails.thumbnail.thumbnails[] {url, width, height}
//     streamingData.adaptiveFormats[] {url, mimeType, bitrate}: audio-only
//       streams are those whose mimeType starts with "audio/"; entries with
//       no plain "url" (ciphered ones) are skipped.
//
// browse (playlists): request {"context": WEB client, "browseId": "VL" + id},
//   then {"context": ..., "continuation": token} for each following page.
//   Response fields read, wherever they occur in the tree (depth first, in
//   array order, which is playlist order):
//     playlistVideoRenderer {videoId, title.runs[0].text | title.simpleText,
//       shortBylineText.runs[0].text, lengthSeconds (decimal text)}
//     continuationItemRenderer.continuationEndpoint.continuationCommand.token
//   and the title at metadata.playlistMetadataRenderer.title (first page).
//   A first page with no title and no videos is "playlist not found".
//
// Limits: 15 s and 8 MiB per request; at most 400 pages per playlist, and a
// continuation token seen before ends the walk.
class YoutubeClient : public QObject {
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 15000;
    static constexpr qint64 maxBodyBytes = 8 * 1024 * 1024;
    static constexpr int maxPlaylistPages = 400;

    explicit YoutubeClient(HttpClient* http, QString apiBase = defaultApiBase(), QObject* parent = nullptr);

    static QString defaultApiBase();

    // Video identifier of a watch, short (youtu.be), embed, shorts, live or
    // music link on a YouTube host; empty when there is none.
    static QString parseVideoId(const QString& url);
    // Playlist identifier ("list" on a YouTube host); empty when there is none.
    static QString parsePlaylistId(const QString& url);
    static QString watchUrl(const QString& videoId);
    static QString thumbnailUrl(const QString& videoId);

    // The resolver's own built-in client: iOS, with its user agent in the
    // payload and as the request's User-Agent.
    static YoutubePlayerClient iosClient();

    QCoro::Task<YoutubeVideo> getVideo(QString videoId, YoutubePlayerClient client);
    // The audio-only streams of the video as `client` sees them; throws when
    // the video is not playable for that client.
    QCoro::Task<QList<YoutubeAudioStream>> getAudioStreams(QString videoId, YoutubePlayerClient client);
    QCoro::Task<YoutubePlaylist> getPlaylist(QString playlistId);

private:
    QCoro::Task<QJsonObject> _post(QString endpoint, QJsonObject body, HttpHeaders headers);
    QCoro::Task<QJsonObject> _player(QString videoId, YoutubePlayerClient client);

    HttpClient* _http;
    QString _apiBase;
};
