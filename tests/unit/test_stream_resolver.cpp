// Resolution, metadata, validation and playlists against a loopback server
// that speaks the YouTube and SoundCloud wire contracts the clients rely on.
#include "await_task.h"
#include "fake_http_server.h"
#include "streams/soundcloud_client.h"
#include "streams/stream_resolver_service.h"
#include "streams/youtube_client.h"

#include "utils/async.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <memory>

using Response = FakeHttpServer::Response;

namespace {

// The id that every fake player answer reports in videoDetails, whichever video was asked for.
const QString videoIdText = QStringLiteral("dQw4w9WgXcQ");
// The canonical form of shortUrl. Error messages and the resolution cache use this form, so a
// request made with the short link is reported under it.
const QString watchUrl = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
const QString shortUrl = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
// One of two client ids of the same length; the fake resolve endpoint accepts only the one held in
// _acceptedClientId, which lets tests switch between them.
const QString clientId = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
const QString otherClientId = QStringLiteral("ZYXWVUTSRQPONMLKJIHGFEDCBA987654");

// One adaptive format in a fake player answer.
struct Format {
    QString mime;
    qint64 bitrate;
    QString url; // empty: a ciphered entry with no plain URL
};

QByteArray toJson(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// On this wire format lengthSeconds is a string, and the thumbnails sit one level down under
// thumbnail.thumbnails.
QJsonObject videoDetails(const QString& id, const QString& lengthSeconds, const QJsonArray& thumbs) {
    return QJsonObject{{"videoId", id},
                       {"title", "Never Gonna Give You Up"},
                       {"author", "Rick Astley"},
                       {"lengthSeconds", lengthSeconds},
                       {"thumbnail", QJsonObject{{"thumbnails", thumbs}}}};
}

// Builds a player answer with status OK. A format with an empty url gets a signatureCipher field
// instead, so it has no direct address and the resolver must skip it. By default there are no
// thumbnails and the length is "212".
Response playerOk(const QList<Format>& formats, const QJsonArray& thumbs = {}, const QString& length = "212") {
    QJsonArray adaptive;
    for (const Format& f : formats) {
        QJsonObject o{{"mimeType", f.mime}, {"bitrate", double(f.bitrate)}};
        if (f.url.isEmpty())
            o.insert("signatureCipher", "s=abc&sp=sig&url=https%3A%2F%2Fexample.net");
        else
            o.insert("url", f.url);
        adaptive.append(o);
    }
    return Response::json(toJson({{"playabilityStatus", QJsonObject{{"status", "OK"}}},
                                  {"streamingData", QJsonObject{{"adaptiveFormats", adaptive}}},
                                  {"videoDetails", videoDetails(videoIdText, length, thumbs)}}));
}

// A refusal carries only playabilityStatus, with no streamingData, so the resolver can report
// nothing but the status and reason.
Response playerRefused(const QString& status, const QString& reason) {
    return Response::json(toJson({{"playabilityStatus", QJsonObject{{"status", status}, {"reason", reason}}}}));
}

// A player answer holding a single audio-only opus format at 128000 bit/s, pointing at url.
Response oneAudio(const QString& url) { return playerOk({{"audio/webm; codecs=\"opus\"", 128000, url}}); }

// The fake player route picks its answer by this name; a body without the field gives an empty
// name and so falls back to the HTTP 500 answer.
QString clientNameOf(const FakeHttpServer::Request& r) {
    return QJsonDocument::fromJson(r.body)["context"]["client"]["clientName"].toString();
}

// Pads i to three digits so every id has the same length: 7 gives v007_abcdef and 120 gives
// v120_abcdef.
QString videoIdOf(int i) { return QStringLiteral("v%1_abcdef").arg(i, 3, 10, QLatin1Char('0')); }

// Title and byline arrive as runs arrays. The artist repeats every seven videos, and the duration
// is 60 plus the index, so video 14 lasts 74 seconds while video 13 has no duration.
QJsonObject playlistVideo(int i) {
    QJsonObject r{{"videoId", videoIdOf(i)},
                  {"title", QJsonObject{{"runs", QJsonArray{QJsonObject{{"text", QStringLiteral("Song %1").arg(i)}}}}}},
                  {"shortBylineText",
                   QJsonObject{{"runs", QJsonArray{QJsonObject{{"text", QStringLiteral("Artist %1").arg(i % 7)}}}}}}};
    if (i % 10 != 3) // every tenth video has no duration
        r.insert("lengthSeconds", QString::number(60 + i));
    return QJsonObject{{"playlistVideoRenderer", r}};
}

// The token is nested under continuationItemRenderer, continuationEndpoint and
// continuationCommand; the fake pages append this item after their videos.
QJsonObject continuationItem(const QString& token) {
    return QJsonObject{
        {"continuationItemRenderer",
         QJsonObject{{"continuationEndpoint",
                      QJsonObject{{"continuationCommand", QJsonObject{{"token", token}}}}}}}};
}

// Awaits the task and returns its std::exception message. A task that succeeds gives "<no error>",
// which matches no expected message, so the comparing test fails. An exception not derived from
// std::exception is not caught here.
template <class T> QString errorOf(QCoro::Task<T> task) {
    try {
        TestAsync::await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

// init gives each test a new fake HTTP server and resolver, with the YouTube player route and the
// SoundCloud routes already installed. Each test picks the answers through the member state below.
class TestStreamResolver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void youtubeTakesHighestBitrateAudioOnly();
    void youtubeFallsBackToIosClient_data();
    void youtubeFallsBackToIosClient();
    void youtubeBothClientsFail_data();
    void youtubeBothClientsFail();
    void youtubeCacheLastsFiveHours();
    void plainLinks_data();
    void plainLinks();

    void soundcloudPrefersHls_data();
    void soundcloudPrefersHls();
    void soundcloudCachesUnderTheLinkAndTheClientIdOnce();
    void soundcloudClientIdSettingOverrides();
    void soundcloudRotatedClientIdIsFoundAgain();
    void soundcloudRejectsNonHttpStream();
    void soundcloudErrorsReachCaller();

    void validatePlainLinks_data();
    void validatePlainLinks();
    void validateYoutubeUsesResolution();

    void youtubeMeta_data();
    void youtubeMeta();
    void soundcloudMeta_data();
    void soundcloudMeta();

    void playlistOverContinuations();
    void playlistStopsOnRepeatedContinuation();
    void playlistErrors_data();
    void playlistErrors();

private:
    void _serveSoundcloud();
    QJsonObject _scTrack(const QString& permalink, const QJsonArray& transcodings, qint64 durationMs = 212000,
                         const QJsonValue& artwork = QJsonValue::Null);
    QJsonObject _transcoding(const QString& protocol, const QString& name);

    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<StreamResolverService> _resolver;
    // Tests fill this per client name; a client with no entry gets HTTP 500.
    QHash<QString, Response> _player; // answer per client name
    // Keyed by the exact link the resolver sends as the url query item, so two spellings of one
    // track need two entries.
    QHash<QString, QJsonObject> _scTracks; // by link
    // The id /api/resolve accepts; _scriptClientId is the id app.js advertises. Changing both
    // together simulates a rotated id.
    QString _acceptedClientId;
    QString _scriptClientId;
    // The resolver's clock reads this value on every call, so moving it forward pushes cache
    // entries past their expiry at once.
    QDateTime _now;
};

void TestStreamResolver::init() {
    // QTest calls init before every test function. Clearing these settings removes the client id
    // stored by soundcloudClientIdSettingOverrides, which would otherwise stop later tests from
    // scraping the page.
    QSettings(QStringLiteral("marrowleaf"), QStringLiteral("sonavell")).clear();
    _server = std::make_unique<FakeHttpServer>();
    QVERIFY(_server->isListening());
    _resolver = std::make_unique<StreamResolverService>();
    // Both clients share the resolver's HTTP client but address the fake server, SoundCloud's API
    // under /api and its site under /site.
    _resolver->setYoutubeClient(new YoutubeClient(_resolver->httpClient(), _server->baseUrl()));
    _resolver->setSoundcloudClient(
        new SoundcloudClient(_resolver->httpClient(), _server->baseUrl() + "/api", _server->baseUrl() + "/site"));
    // A fixed start time, so cache expiry depends only on how far a test advances _now.
    _now = QDateTime(QDate(2026, 12, 15), QTime(4, 0));
    _resolver->setClock([this] { return _now; });
    _player.clear();
    // Every player request is answered from _player according to the clientName in its JSON body.
    _server->route("POST", "/youtubei/v1/player", [this](const FakeHttpServer::Request& r) {
        return _player.value(clientNameOf(r), Response::text(500, "no answer set"));
    });
    _serveSoundcloud();
}

void TestStreamResolver::cleanup() {
    // The resolver is destroyed before the server it sends requests to.
    _resolver.reset();
    _server.reset();
}

void TestStreamResolver::youtubeTakesHighestBitrateAudioOnly() {
    // Trace: the 2500000 video format is not audio, and the 320000 opus entry has only a cipher,
    // so both are skipped; of the remaining audio at 129000, 160000 and 48000, a160 wins.
    _player["ANDROID_VR"] = playerOk({{"video/mp4; codecs=\"avc1\"", 2500000, "https://cdn.example.net/video"},
                                      {"audio/mp4; codecs=\"mp4a\"", 129000, "https://cdn.example.net/a129"},
                                      {"audio/webm; codecs=\"opus\"", 160000, "https://cdn.example.net/a160"},
                                      {"audio/webm; codecs=\"opus\"", 320000, ""},
                                      {"audio/mp4; codecs=\"mp4a\"", 48000, "https://cdn.example.net/a48"}});
    const ResolvedStream s = TestAsync::await(_resolver->resolveStream(shortUrl));
    QCOMPARE(s.url, QStringLiteral("https://cdn.example.net/a160"));
    // An ANDROID_VR answer sets no user agent for playback.
    QVERIFY(!s.userAgent);

    // The program's own client: exactly its payload plus the video id, and
    // no headers of its own.
    const auto requests = _server->requestsTo("/youtubei/v1/player");
    QCOMPARE(requests.size(), 1);
    // The query carries only prettyPrint=false.
    QCOMPARE(requests[0].query, QByteArray("prettyPrint=false"));
    QVERIFY(requests[0].header("X-YouTube-Client-Name").isEmpty());
    const QJsonObject sent = QJsonDocument::fromJson(requests[0].body).object();
    QCOMPARE(sent["videoId"].toString(), videoIdText);
    // Whole objects are compared, so adding a field to this client context or dropping one fails
    // the test.
    const QJsonObject expectedClient{{"clientName", "ANDROID_VR"}, {"clientVersion", "1.56.21"},
                                     {"deviceModel", "Quest 3"},   {"osVersion", "12"},
                                     {"osName", "Android"},        {"androidSdkVersion", "32"},
                                     {"hl", "en"},                 {"timeZone", "UTC"},
                                     {"utcOffsetMinutes", 0}};
    QCOMPARE(sent["context"].toObject(), QJsonObject({{"client", expectedClient}}));
}

void TestStreamResolver::youtubeFallsBackToIosClient_data() {
    // Each row is an ANDROID_VR answer the resolver must treat as unusable before it moves on to
    // IOS: an HTTP failure, a refusal, no audio-only format, audio with only a cipher, a file: or
    // wrapped-protocol address, and an HTML page instead of JSON.
    QTest::addColumn<Response>("firstAnswer");
    QTest::newRow("HTTP error") << Response::text(500, "oops");
    QTest::newRow("refused") << playerRefused("LOGIN_REQUIRED", "Sign in to confirm you are not a bot");
    QTest::newRow("no audio-only stream") << playerOk({{"video/mp4", 900000, "https://cdn.example.net/v"}});
    QTest::newRow("ciphered audio only") << playerOk({{"audio/webm", 160000, ""}});
    QTest::newRow("local file stream") << oneAudio("file:///etc/passwd");
    QTest::newRow("wrapped protocol") << oneAudio("lavf://http://cdn.example.net/a");
    QTest::newRow("not JSON") << Response::text(200, "<html>consent</html>", "text/html");
}

void TestStreamResolver::youtubeFallsBackToIosClient() {
    QFETCH(Response, firstAnswer);
    _player["ANDROID_VR"] = firstAnswer;
    _player["IOS"] = oneAudio("https://cdn.example.net/ios");
    const ResolvedStream s = TestAsync::await(_resolver->resolveStream(watchUrl));
    QCOMPARE(s.url, QStringLiteral("https://cdn.example.net/ios"));
    // userAgentOf derives the agent from the IOS client payload. The agent must be sent as the
    // User-Agent of the IOS request and returned with the stream, so playback uses the same agent.
    const QString iosAgent = *StreamResolverService::userAgentOf(YoutubeClient::iosClient().payload);
    QVERIFY(iosAgent.startsWith("com.google.ios.youtube/"));
    QCOMPARE(s.userAgent, std::optional<QString>(iosAgent));

    const auto requests = _server->requestsTo("/youtubei/v1/player");
    // Exactly two requests, in this order: ANDROID_VR first, and IOS only after it has failed.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(clientNameOf(requests[0]), QStringLiteral("ANDROID_VR"));
    QCOMPARE(clientNameOf(requests[1]), QStringLiteral("IOS"));
    QCOMPARE(requests[1].header("User-Agent"), iosAgent.toUtf8());
}

void TestStreamResolver::youtubeBothClientsFail_data() {
    // Only the IOS failure appears in the message; the ANDROID_VR reason "first" is dropped.
    // Refusals and missing audio get an "IOS client:" prefix, while an HTTP failure or a non-http
    // address is reported in its own words.
    QTest::addColumn<Response>("secondAnswer");
    QTest::addColumn<QString>("lastError");
    QTest::newRow("HTTP error") << Response::text(403, "no") << "YouTube player request failed: HTTP 403";
    QTest::newRow("refused") << playerRefused("UNPLAYABLE", "Not available in your country")
                             << "IOS client: UNPLAYABLE (Not available in your country)";
    QTest::newRow("no audio") << playerOk({}) << "IOS client: no audio-only stream";
    QTest::newRow("data url") << oneAudio("data:audio/mpeg;base64,AAAA")
                              << "Not an http(s) stream URL: data:audio/mpeg;base64,AAAA";
}

void TestStreamResolver::youtubeBothClientsFail() {
    QFETCH(Response, secondAnswer);
    QFETCH(QString, lastError);
    _player["ANDROID_VR"] = playerRefused("LOGIN_REQUIRED", "first");
    _player["IOS"] = secondAnswer;
    // The message names the canonical watch address even though the short link was asked for.
    QCOMPARE(errorOf(_resolver->resolveStream(shortUrl)), "No playable audio stream for " + watchUrl + ": " + lastError);
    // Failures are not cached: the next attempt asks again.
    _player["ANDROID_VR"] = oneAudio("https://cdn.example.net/later");
    QCOMPARE(TestAsync::await(_resolver->resolveStream(shortUrl)).url, QStringLiteral("https://cdn.example.net/later"));
}

// Five hours is 18000 s. At 17999 s the first address still comes from the cache with a single
// request; at 18000 s it is fetched again, so an entry counts only while now is before its expiry.
void TestStreamResolver::youtubeCacheLastsFiveHours() {
    _player["ANDROID_VR"] = oneAudio("https://cdn.example.net/first");
    QCOMPARE(TestAsync::await(_resolver->resolveStream(shortUrl)).url, QStringLiteral("https://cdn.example.net/first"));
    _player["ANDROID_VR"] = oneAudio("https://cdn.example.net/second");

    // The watch address and the short link share one entry.
    _now = _now.addSecs(5 * 3600 - 1);
    QCOMPARE(TestAsync::await(_resolver->resolveStream(watchUrl)).url, QStringLiteral("https://cdn.example.net/first"));
    QCOMPARE(_server->requestCount("/youtubei/v1/player"), 1);

    _now = _now.addSecs(1); // the expiry no longer lies ahead
    QCOMPARE(TestAsync::await(_resolver->resolveStream(watchUrl)).url, QStringLiteral("https://cdn.example.net/second"));
    QCOMPARE(_server->requestCount("/youtubei/v1/player"), 2);
}

// Only http and https links with a host pass through unchanged; other schemes and an empty host
// are rejected, with the link quoted in the message.
void TestStreamResolver::plainLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("error"); // empty: returned unchanged
    QTest::newRow("radio") << "http://radio.example.net:8000/live.mp3" << QString();
    QTest::newRow("https") << "https://files.example.net/a.ogg?x=1" << QString();
    QTest::newRow("local file") << "file:///etc/passwd" << "Not an http(s) stream URL: file:///etc/passwd";
    QTest::newRow("wrapper") << "av://lavfi:sine" << "Not an http(s) stream URL: av://lavfi:sine";
    QTest::newRow("no host") << "http:///etc/passwd" << "Not an http(s) stream URL: http:///etc/passwd";
}

void TestStreamResolver::plainLinks() {
    QFETCH(QString, link);
    QFETCH(QString, error);
    if (error.isEmpty()) {
        const ResolvedStream s = TestAsync::await(_resolver->resolveStream(link));
        QCOMPARE(s.url, link);
        QVERIFY(!s.userAgent);
    } else {
        QCOMPARE(errorOf(_resolver->resolveStream(link)), error);
    }
    // No row sends any request to the fake server, so plain links are judged locally, accepted or
    // rejected.
    QCOMPARE(_server->requests().size(), 0);
}

// --- SoundCloud --------------------------------------------------------------

QJsonObject TestStreamResolver::_transcoding(const QString& protocol, const QString& name) {
    // The url leads to the fake media endpoint of that name, which returns the final stream
    // address.
    return QJsonObject{{"url", _server->baseUrl() + "/api/media/" + name},
                       {"format", QJsonObject{{"protocol", protocol}, {"mime_type", "audio/mpeg"}}}};
}

QJsonObject TestStreamResolver::_scTrack(const QString& permalink, const QJsonArray& transcodings, qint64 durationMs,
                                         const QJsonValue& artwork) {
    // A resolve answer. The duration is in milliseconds and the artwork is null by default; the
    // resolver must pass track_authorization back on the media request.
    return QJsonObject{{"kind", "track"},
                       {"id", 123456},
                       {"title", "Night Drive"},
                       {"duration", double(durationMs)},
                       {"artwork_url", artwork},
                       {"permalink_url", permalink},
                       {"user", QJsonObject{{"username", "synthwaver"}}},
                       {"track_authorization", "auth-token"},
                       {"media", QJsonObject{{"transcodings", transcodings}}}};
}

void TestStreamResolver::_serveSoundcloud() {
    _scTracks.clear();
    _acceptedClientId = clientId;
    _scriptClientId = clientId;
    // The page lists three scripts: vendor.js by absolute address, app.js by a root-relative path
    // that must be resolved against the server, and missing.js, which has no route. Only app.js
    // contains a client_id.
    const QByteArray page = "<html><head><script crossorigin src=\"" + _server->baseUrl().toUtf8() +
                            "/assets/vendor.js\"></script>\n<script crossorigin src=\"/assets/app.js\"></script>"
                            "<script src=\"/assets/missing.js\"></script></head></html>";
    _server->route("GET", "/site/", Response::text(200, page, "text/html"));
    _server->route("GET", "/assets/vendor.js", Response::text(200, "var x=1;", "text/javascript"));
    // This route reads _scriptClientId on each request, so a test can change the advertised id.
    _server->route("GET", "/assets/app.js", [this](const FakeHttpServer::Request&) {
        return Response::text(200, "({client_id:\"" + _scriptClientId.toUtf8() + "\",env:\"production\"})",
                              "text/javascript");
    });
    _server->route("GET", "/api/resolve", [this](const FakeHttpServer::Request& r) {
        // A wrong id gets HTTP 401, and a link with no entry gets 404 with an empty JSON object.
        if (r.queryItem("client_id") != _acceptedClientId)
            return Response::text(401, "bad client id");
        const auto it = _scTracks.constFind(r.queryItem("url"));
        return it == _scTracks.constEnd() ? Response::json("{}", 404) : Response::json(toJson(*it));
    });
    _server->route("GET", "/api/media/hls-a", Response::json(R"({"url":"https://cdn.example.net/hls-a.m3u8"})"));
    _server->route("GET", "/api/media/hls-b", Response::json(R"({"url":"https://cdn.example.net/hls-b.m3u8"})"));
    _server->route("GET", "/api/media/mp3", Response::json(R"({"url":"https://cdn.example.net/track.mp3"})"));
    // This endpoint hands back a file: address, which the resolver must refuse.
    _server->route("GET", "/api/media/evil", Response::json(R"({"url":"file:///home/me/.ssh/id_rsa"})"));
}

void TestStreamResolver::soundcloudPrefersHls_data() {
    QTest::addColumn<QStringList>("transcodings"); // "protocol:name"
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // HLS wins over progressive whatever the order. Among several HLS entries the first listed
    // wins, and progressive is used only when no HLS entry exists.
    QTest::newRow("progressive listed first") << QStringList{"progressive:mp3", "hls:hls-a"} << "hls-a"
                                              << "https://cdn.example.net/hls-a.m3u8";
    QTest::newRow("first of two hls") << QStringList{"hls:hls-b", "hls:hls-a"} << "hls-b"
                                      << "https://cdn.example.net/hls-b.m3u8";
    QTest::newRow("progressive only") << QStringList{"progressive:mp3"} << "mp3" << "https://cdn.example.net/track.mp3";
}

void TestStreamResolver::soundcloudPrefersHls() {
    QFETCH(QStringList, transcodings);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    const QString link = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    QJsonArray list;
    for (const QString& t : transcodings)
        list.append(_transcoding(t.section(':', 0, 0), t.section(':', 1)));
    _scTracks[link] = _scTrack(link, list);
    const ResolvedStream s = TestAsync::await(_resolver->resolveStream(link));
    QCOMPARE(s.url, expected);
    QVERIFY(!s.userAgent);
    // Only the chosen transcoding is asked for its URL, with the id and the
    // track's authorization.
    int mediaRequests = 0;
    // All requests are counted, so a request to a transcoding that was not chosen would show up.
    for (const auto& r : _server->requests())
        mediaRequests += r.path.startsWith("/api/media/");
    QCOMPARE(mediaRequests, 1);
    const auto media = _server->requestsTo("/api/media/" + chosen);
    QCOMPARE(media.size(), 1);
    QCOMPARE(media[0].queryItem("client_id"), clientId);
    QCOMPARE(media[0].queryItem("track_authorization"), QStringLiteral("auth-token"));
}

void TestStreamResolver::soundcloudCachesUnderTheLinkAndTheClientIdOnce() {
    const QString a = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    const QString b = QStringLiteral("https://www.soundcloud.com/synthwaver/night-drive");
    _scTracks[a] = _scTrack(a, {_transcoding("hls", "hls-a")});
    // b gets the same track data, but the resolver caches by link, so b costs a second resolve
    // call.
    _scTracks[b] = _scTracks[a];
    QCOMPARE(TestAsync::await(_resolver->resolveStream(a)).url, QStringLiteral("https://cdn.example.net/hls-a.m3u8"));
    QCOMPARE(TestAsync::await(_resolver->resolveStream(a)).url, QStringLiteral("https://cdn.example.net/hls-a.m3u8"));
    QCOMPARE(_server->requestCount("/api/resolve"), 1);
    // Another link to the same track is resolved on its own.
    QCOMPARE(TestAsync::await(_resolver->resolveStream(b)).url, QStringLiteral("https://cdn.example.net/hls-a.m3u8"));
    QCOMPARE(_server->requestCount("/api/resolve"), 2);
    // The client id was found once, in the page's last scripts.
    QCOMPARE(_server->requestCount("/site/"), 1);
    QCOMPARE(_server->requestCount("/assets/app.js"), 1);
    // At exactly five hours the entry has expired, as with YouTube, so a third resolve call
    // follows.
    _now = _now.addSecs(5 * 3600);
    TestAsync::await(_resolver->resolveStream(a));
    QCOMPARE(_server->requestCount("/api/resolve"), 3);
}

void TestStreamResolver::soundcloudClientIdSettingOverrides() {
    QSettings settings(QStringLiteral("marrowleaf"), QStringLiteral("sonavell"));
    // sync writes the value before the resolver reads it. Because the server accepts only
    // otherClientId, success proves the setting was used, and no /site/ request proves no scraping
    // took place.
    settings.setValue(SoundcloudClient::clientIdSettingKey(), otherClientId);
    settings.sync();
    _acceptedClientId = otherClientId;
    const QString link = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    _scTracks[link] = _scTrack(link, {_transcoding("progressive", "mp3")});
    QCOMPARE(TestAsync::await(_resolver->resolveStream(link)).url, QStringLiteral("https://cdn.example.net/track.mp3"));
    QCOMPARE(_server->requestCount("/site/"), 0);
}

void TestStreamResolver::soundcloudRotatedClientIdIsFoundAgain() {
    const QString link = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    _scTracks[link] = _scTrack(link, {_transcoding("hls", "hls-a")});
    TestAsync::await(_resolver->resolveStream(link));
    // From here on the server accepts, and app.js advertises, only otherClientId.
    _acceptedClientId = otherClientId;
    _scriptClientId = otherClientId;
    // Six hours takes the cached stream past its expiry, so the link must be resolved again.
    _now = _now.addSecs(6 * 3600);
    QCOMPARE(TestAsync::await(_resolver->resolveStream(link)).url, QStringLiteral("https://cdn.example.net/hls-a.m3u8"));
    // The page was fetched a second time, and the last resolve call carries the new id.
    QCOMPARE(_server->requestCount("/site/"), 2);
    QCOMPARE(_server->requestsTo("/api/resolve").last().queryItem("client_id"), otherClientId);
}

void TestStreamResolver::soundcloudRejectsNonHttpStream() {
    const QString link = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    // The media endpoint returns a file: address; resolution fails with that address in the
    // message instead of returning it.
    _scTracks[link] = _scTrack(link, {_transcoding("hls", "evil")});
    QCOMPARE(errorOf(_resolver->resolveStream(link)),
             QStringLiteral("Not an http(s) stream URL: file:///home/me/.ssh/id_rsa"));
}

void TestStreamResolver::soundcloudErrorsReachCaller() {
    const QString missing = QStringLiteral("https://soundcloud.com/nobody/nothing");
    // A link with no entry gets 404, which both resolveStream and fetchMeta report as not found.
    QCOMPARE(errorOf(_resolver->resolveStream(missing)), "SoundCloud track not found: " + missing);
    QCOMPARE(errorOf(_resolver->fetchMeta(missing)), "SoundCloud track not found: " + missing);
    const QString noStreams = QStringLiteral("https://soundcloud.com/synthwaver/silent");
    _scTracks[noStreams] = _scTrack(noStreams, {});
    // A track whose transcodings list is empty.
    QCOMPARE(errorOf(_resolver->resolveStream(noStreams)), "SoundCloud track has no streams: " + noStreams);
    // With app.js gone, no page script yields a client id. A new resolver is needed because
    // _resolver already holds the id it found earlier in this test.
    _server->removeRoute("GET", "/assets/app.js");
    StreamResolverService fresh;
    fresh.setSoundcloudClient(new SoundcloudClient(fresh.httpClient(), _server->baseUrl() + "/api",
                                                   _server->baseUrl() + "/site"));
    // The id lookup fails before any track data is consulted, so the message names no link.
    QCOMPARE(errorOf(fresh.resolveStream(noStreams)), QStringLiteral("SoundCloud client id not found"));
}

// --- validate -----------------------------------------------------------------

void TestStreamResolver::validatePlainLinks_data() {
    // Each kind is a path on the fake server; the error column gives the message validate must
    // fail with.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: passes
    QTest::newRow("206") << "206" << QString();
    QTest::newRow("200") << "200" << QString();
    QTest::newRow("endless 200") << "endless" << QString();
    QTest::newRow("headers, then silence") << "silent" << QString();
    // The redirect is a 302 to /206, and following it passes.
    QTest::newRow("redirect to a working link") << "redirect" << QString();
    QTest::newRow("403") << "403" << "HTTP 403";
    QTest::newRow("404") << "404" << "HTTP 404";
    // stall never answers and late answers after 2500 ms, past the 1000 ms limit, so both must
    // time out.
    QTest::newRow("no answer") << "stall" << "Request timed out after 1 s";
    QTest::newRow("answer after the time-out") << "late" << "Request timed out after 1 s";
}

void TestStreamResolver::validatePlainLinks() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // A 1000 ms limit appears in messages as "1 s".
    _resolver->setValidateTimeoutMs(1000);
    Response partial = Response::text(206, "ID", "audio/mpeg");
    // Content-Range gives the total size behind the two-byte partial answer.
    partial.header("Content-Range", "bytes 0-1/5000000");
    Response silent = Response::text(200, {}, "audio/mpeg");
    // HeadersOnly sends the headers and then no body.
    silent.mode = FakeHttpServer::Mode::HeadersOnly;
    Response late = Response::text(200, "ok");
    late.delayMs = 2500;
    Response redirect = Response::text(302, {});
    redirect.header("Location", (_server->baseUrl() + "/206").toUtf8());
    _server->route("GET", "/206", partial);
    _server->route("GET", "/200", Response::text(200, QByteArray(4096, 'x'), "audio/mpeg"));
    // An endless body like a live radio; validate must pass on the headers without reading the
    // body.
    _server->endless("GET", "/endless", 200, {{"Content-Type", "audio/mpeg"}, {"icy-name", "Radio"}});
    _server->route("GET", "/silent", silent);
    _server->route("GET", "/redirect", redirect);
    _server->route("GET", "/403", Response::text(403, "forbidden"));
    _server->stall("GET", "/stall");
    _server->route("GET", "/late", late);

    QElapsedTimer t;
    t.start();
    // The comma operator awaits validate for its effect and then yields an empty string to compare
    // with the empty expectation.
    const QString got = error.isEmpty() ? (TestAsync::await(_resolver->validate(_server->baseUrl() + "/" + kind)),
                                           QString())
                                        : errorOf(_resolver->validate(_server->baseUrl() + "/" + kind));
    QCOMPARE(got, error);
    // A link that works passes as soon as its headers are in, long before
    // the time-out.
    QVERIFY2(t.elapsed() < (error.isEmpty() ? 500 : 2000), qPrintable(QString::number(t.elapsed())));
    QVERIFY(!_server->requests().isEmpty());
    // The first request asks for bytes 0 and 1 only.
    QCOMPARE(_server->requests().first().header("Range"), QByteArray("bytes=0-1"));
    // Nothing keeps reading the radio or holds a connection open.
    QTRY_COMPARE_WITH_TIMEOUT(_server->openConnections(), 0, 2000);
}

void TestStreamResolver::validateYoutubeUsesResolution() {
    // Both clients refuse, so validate fails with resolveStream's message, ending with the IOS
    // reason.
    _player["ANDROID_VR"] = playerRefused("LOGIN_REQUIRED", "first");
    _player["IOS"] = playerRefused("ERROR", "Video unavailable");
    QCOMPARE(errorOf(_resolver->validate(shortUrl)),
             "No playable audio stream for " + watchUrl + ": IOS client: ERROR (Video unavailable)");
    _player["IOS"] = oneAudio("https://cdn.example.net/ok");
    // Now IOS yields audio, so validate succeeds on the resolution alone.
    TestAsync::await(_resolver->validate(shortUrl));
    // The plain range check never touches a resolved link.
    for (const auto& r : _server->requests())
        QCOMPARE(r.path, QByteArray("/youtubei/v1/player"));
}

// --- metadata -----------------------------------------------------------------

void TestStreamResolver::youtubeMeta_data() {
    QTest::addColumn<QString>("thumbPath"); // the largest thumbnail's address on the fake, or a full URL
    QTest::addColumn<QString>("length");
    QTest::addColumn<QByteArray>("artwork"); // empty: none expected
    QTest::addColumn<int>("duration");       // -1: absent
    QTest::newRow("artwork and duration") << "/vi/big.jpg" << "212" << QByteArray("BIG-JPEG") << 212;
    // A missing, empty, oversized or file: artwork is dropped silently; fetchMeta still returns
    // the title, artist and duration.
    QTest::newRow("artwork 404") << "/vi/missing.jpg" << "212" << QByteArray() << 212;
    QTest::newRow("artwork empty") << "/vi/empty.jpg" << "59" << QByteArray() << 59;
    QTest::newRow("artwork too large") << "/vi/huge.jpg" << "59" << QByteArray() << 59;
    QTest::newRow("artwork from a local file") << "file:///etc/hostname" << "1" << QByteArray() << 1;
    // A length of "0" means no duration, though the artwork is still fetched.
    QTest::newRow("live: no duration") << "/vi/big.jpg" << "0" << QByteArray("BIG-JPEG") << -1;
}

void TestStreamResolver::youtubeMeta() {
    QFETCH(QString, thumbPath);
    QFETCH(QString, length);
    QFETCH(QByteArray, artwork);
    QFETCH(int, duration);
    _server->route("GET", "/vi/small.jpg", Response::text(200, "SMALL", "image/jpeg"));
    _server->route("GET", "/vi/big.jpg", Response::text(200, "BIG-JPEG", "image/jpeg"));
    _server->route("GET", "/vi/empty.jpg", Response::text(200, {}, "image/jpeg"));
    Response huge = Response::text(200, {}, "image/jpeg");
    // Content-Length is one byte over maxArtworkBytes while the body is empty, so the header alone
    // must rule the image out.
    huge.header("Content-Length", QByteArray::number(StreamResolverService::maxArtworkBytes + 1));
    _server->route("GET", "/vi/huge.jpg", huge);
    // A path starting with '/' is made absolute on the fake server; anything else is used as
    // given.
    const QString big = thumbPath.startsWith('/') ? _server->baseUrl() + thumbPath : thumbPath;
    // The widest thumbnail, 1280 pixels, sits between two smaller ones, so selection must go by
    // size, not by position.
    const QJsonArray thumbs{QJsonObject{{"url", _server->baseUrl() + "/vi/small.jpg"}, {"width", 120}, {"height", 90}},
                            QJsonObject{{"url", big}, {"width", 1280}, {"height", 720}},
                            QJsonObject{{"url", _server->baseUrl() + "/vi/small.jpg"}, {"width", 320}, {"height", 180}}};
    _player["ANDROID_VR"] = playerOk({}, thumbs, length);

    const StreamMeta meta = TestAsync::await(_resolver->fetchMeta(shortUrl));
    QCOMPARE(meta.title, QStringLiteral("Never Gonna Give You Up"));
    QCOMPARE(meta.artist, std::optional<QString>("Rick Astley"));
    QCOMPARE(meta.durationSec, duration < 0 ? std::nullopt : std::optional<int>(duration));
    QCOMPARE(meta.artwork, artwork.isEmpty() ? std::nullopt : std::optional<QByteArray>(artwork));
}

void TestStreamResolver::soundcloudMeta_data() {
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<int>("durationSec");
    QTest::addColumn<QString>("artworkPath"); // empty: the track has none
    QTest::addColumn<QByteArray>("artwork");
    // Milliseconds round to the nearest second, with halves rounding up: 212499 gives 212, 212500
    // gives 213 and 999 gives 1.
    QTest::newRow("rounded down") << qint64(212499) << 212 << "/art/a1-large.jpg" << QByteArray("T500");
    QTest::newRow("rounded up") << qint64(212500) << 213 << "/art/a1-large.jpg" << QByteArray("T500");
    // Every "-large" in the artwork address becomes "-t500x500", so a2-large-large turns into
    // a2-t500x500-t500x500.
    QTest::newRow("every -large replaced") << qint64(999) << 1 << "/art/a2-large-large.jpg" << QByteArray("T500-2");
    QTest::newRow("no artwork") << qint64(60000) << 60 << QString() << QByteArray();
    // gone-large becomes gone-t500x500.jpg, which has no route, so there is no artwork and no
    // error.
    QTest::newRow("artwork 404") << qint64(60000) << 60 << "/art/gone-large.jpg" << QByteArray();
}

void TestStreamResolver::soundcloudMeta() {
    QFETCH(qint64, durationMs);
    QFETCH(int, durationSec);
    QFETCH(QString, artworkPath);
    QFETCH(QByteArray, artwork);
    // The original -large image is served as well but never expected, which shows that only the
    // renamed address is fetched.
    _server->route("GET", "/art/a1-large.jpg", Response::text(200, "LARGE", "image/jpeg"));
    _server->route("GET", "/art/a1-t500x500.jpg", Response::text(200, "T500", "image/jpeg"));
    _server->route("GET", "/art/a2-t500x500-t500x500.jpg", Response::text(200, "T500-2", "image/jpeg"));
    const QString link = QStringLiteral("https://soundcloud.com/synthwaver/night-drive");
    // artwork_url is JSON null when the track has none.
    _scTracks[link] = _scTrack(link, {_transcoding("hls", "hls-a")}, durationMs,
                               artworkPath.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(_server->baseUrl() + artworkPath));
    const StreamMeta meta = TestAsync::await(_resolver->fetchMeta(link));
    QCOMPARE(meta.title, QStringLiteral("Night Drive"));
    QCOMPARE(meta.artist, std::optional<QString>("synthwaver"));
    QCOMPARE(meta.durationSec, std::optional<int>(durationSec));
    QCOMPARE(meta.artwork, artwork.isEmpty() ? std::nullopt : std::optional<QByteArray>(artwork));
}

// --- playlists ----------------------------------------------------------------

void TestStreamResolver::playlistOverContinuations() {
    // 120 videos: 50 on the first page, then 50 and 20 over continuations,
    // with the continuation item last in each page's list.
    _server->route("POST", "/youtubei/v1/browse", [](const FakeHttpServer::Request& r) {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const QString token = body["continuation"].toString();
        // "page50" minus its first four characters gives 50.
        const int start = token.isEmpty() ? 0 : token.mid(4).toInt();
        // The first request must carry browseId "VL" followed by the list id; any other id gets
        // 404.
        if (token.isEmpty() && body["browseId"].toString() != QLatin1String("VLPLmix0123456789"))
            return Response::json("{}", 404);
        QJsonArray items;
        // The pages cover videos 0–49, 50–99 and 100–119.
        const int end = std::min(start + 50, 120);
        for (int i = start; i < end; ++i)
            items.append(playlistVideo(i));
        // A continuation item is added only while videos remain.
        if (end < 120)
            items.append(continuationItem(QStringLiteral("page%1").arg(end)));
        QJsonObject answer;
        // The first page nests its items under contents.playlistVideoListRenderer and carries the
        // title; later pages append their items through onResponseReceivedActions.
        if (token.isEmpty()) {
            answer["metadata"] = QJsonObject{{"playlistMetadataRenderer", QJsonObject{{"title", "Road Trip"}}}};
            answer["contents"] = QJsonObject{{"playlistVideoListRenderer", QJsonObject{{"contents", items}}}};
        } else {
            answer["onResponseReceivedActions"] = QJsonArray{
                QJsonObject{{"appendContinuationItemsAction", QJsonObject{{"continuationItems", items}}}}};
        }
        return Response::json(toJson(answer));
    });
    const PlaylistFetchResult result = TestAsync::await(
        _resolver->fetchPlaylistTracks("https://www.youtube.com/playlist?list=PLmix0123456789"));
    QCOMPARE(result.title, QStringLiteral("Road Trip"));
    QCOMPARE(result.videos.size(), 120);
    for (int i = 0; i < 120; ++i) {
        const PlaylistVideoEntry& v = result.videos[i];
        QCOMPARE(v.title, QStringLiteral("Song %1").arg(i));
        QCOMPARE(v.artist, QStringLiteral("Artist %1").arg(i % 7));
        QCOMPARE(v.url, "https://www.youtube.com/watch?v=" + videoIdOf(i));
        // The thumbnail address is built from the video id, since the answer carries none.
        QCOMPARE(v.thumbnailUrl, "https://i.ytimg.com/vi/" + videoIdOf(i) + "/hqdefault.jpg");
        QCOMPARE(v.durationSec, i % 10 == 3 ? std::nullopt : std::optional<int>(60 + i));
    }
    // One first request plus two continuations.
    QCOMPARE(_server->requestCount("/youtubei/v1/browse"), 3);
}

void TestStreamResolver::playlistStopsOnRepeatedContinuation() {
    int served = 0;
    // Every answer has one new video and the same token "again". The call without a token yields
    // video 0; the call with "again" yields video 1 and "again" once more, a token already used,
    // so fetching stops. Items placed directly under contents are still found.
    _server->route("POST", "/youtubei/v1/browse", [&served](const FakeHttpServer::Request&) {
        // served both numbers the videos and counts the requests.
        QJsonArray items{playlistVideo(served++), continuationItem("again")};
        return Response::json(toJson(
            {{"metadata", QJsonObject{{"playlistMetadataRenderer", QJsonObject{{"title", "Loop"}}}}},
             {"contents", items}}));
    });
    const PlaylistFetchResult result =
        TestAsync::await(_resolver->fetchPlaylistTracks("https://www.youtube.com/playlist?list=PLloop"));
    QCOMPARE(result.videos.size(), 2);
    QCOMPARE(_server->requestCount("/youtubei/v1/browse"), 2);
}

void TestStreamResolver::playlistErrors_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<Response>("answer");
    QTest::addColumn<QString>("error");
    // A foreign host is rejected before any browse request is sent.
    QTest::newRow("not a playlist link") << "https://example.com/list?list=PLx" << Response::json("{}")
                                         << "Not a YouTube playlist link: https://example.com/list?list=PLx";
    QTest::newRow("HTTP error") << "https://www.youtube.com/playlist?list=PLgone" << Response::json("{}", 404)
                                << "YouTube browse request failed: HTTP 404";
    // An empty JSON object with status 200 counts as not found, and the message names the list id
    // taken from the link.
    QTest::newRow("empty answer") << "https://www.youtube.com/playlist?list=PLgone" << Response::json("{}")
                                  << "YouTube playlist PLgone not found";
}

void TestStreamResolver::playlistErrors() {
    QFETCH(QString, link);
    QFETCH(Response, answer);
    QFETCH(QString, error);
    // The same answer serves every browse request.
    _server->route("POST", "/youtubei/v1/browse", answer);
    QCOMPARE(errorOf(_resolver->fetchPlaylistTracks(link)), error);
}

// The moc include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStreamResolver)
#include "test_stream_resolver.moc"
