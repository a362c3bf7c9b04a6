#pragma once

#include "utils/http_client.h"

#include <QList>
#include <QObject>
#include <QString>

struct SoundcloudTranscoding {
    QString url;      // the API address that hands out the stream URL
    QString protocol; // "hls" or "progressive"
    QString mimeType;
};

struct SoundcloudTrack {
    QString id;
    QString title;
    QString username;
    qint64 durationMs = 0;
    QString artworkUrl; // empty when the track has none
    QString trackAuthorization;
    QList<SoundcloudTranscoding> transcodings;
};

// A small client for SoundCloud's public web API (api-v2). The site and API
// bases are injectable so tests can use a local server.
//
// Wire contract (all GET):
//   client id: the settings key "soundcloudClientId" when set; otherwise the
//     id found once per run as the site's own pages carry it: GET <siteBase>/,
//     take the <script src="..."> addresses of the page, fetch them from the
//     last one back (at most 8) and take the first match of
//     client_id:"<32 letters or digits>" (also client_id=... forms).
//   track: GET <apiBase>/resolve?url=<link>&client_id=<id> -> JSON
//     {kind: "track", id, title, duration (ms), artwork_url (or null),
//      user: {username}, track_authorization,
//      media: {transcodings: [{url, format: {protocol, mime_type}}]}}
//     401/403 with a discovered id: the id is found again once and the request
//     repeated (public ids are rotated).
//   stream URL: GET <transcoding.url>?client_id=<id>&track_authorization=<t>
//     -> JSON {url}.
// Limits: API requests 15 s and 2 MiB; the site page and its scripts 10 s
// each, 2 MiB and 4 MiB.
class SoundcloudClient : public QObject {
    Q_OBJECT
public:
    static constexpr int apiTimeoutMs = 15000;
    static constexpr qint64 maxApiBodyBytes = 2 * 1024 * 1024;
    static constexpr int pageTimeoutMs = 10000;
    static constexpr qint64 maxPageBytes = 2 * 1024 * 1024;
    static constexpr qint64 maxScriptBytes = 4 * 1024 * 1024;
    static constexpr int maxScripts = 8;

    explicit SoundcloudClient(HttpClient* http, QString apiBase = defaultApiBase(),
                              QString siteBase = defaultSiteBase(), QObject* parent = nullptr);

    static QString defaultApiBase();
    static QString defaultSiteBase();
    static QString clientIdSettingKey();

    QCoro::Task<SoundcloudTrack> getTrack(QString url);
    // The URL the player opens for one of the track's transcodings.
    QCoro::Task<QString> streamUrl(SoundcloudTrack track, SoundcloudTranscoding transcoding);
    QCoro::Task<QString> clientId();

private:
    QCoro::Task<QString> _discoverClientId();
    // GET with the client id; retried once with a fresh id on 401/403.
    QCoro::Task<HttpResponse> _apiGet(QUrl url);

    HttpClient* _http;
    QString _apiBase;
    QString _siteBase;
    QString _cachedClientId;
};
