/*
 * Resolves SoundCloud track links and their stream addresses through the public API. Every API
 * request goes through _apiGet, which adds a client id: the one configured in settings, or one
 * found by scanning the site's script bundles and cached on the object. When the API rejects a
 * discovered id, the cache is cleared and the request is retried once with a newly found id.
 * getTrack gives a track's metadata and its transcodings, and streamUrl turns one transcoding into
 * a playable URL.
 */
#include "streams/soundcloud_client.h"

#include "utils/async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QUrlQuery>

namespace {

QString trimmedBase(QString base) {
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QJsonObject jsonObject(const HttpResponse& r, const QString& what) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw SonavellError(QStringLiteral("SoundCloud %1 answer is not a JSON object").arg(what));
    return doc.object();
}

// Query items already on the URL are kept; each new value is percent-encoded first, so a full link
// can travel as one parameter.
QUrl withQuery(QUrl url, const QList<QPair<QString, QString>>& items) {
    QUrlQuery q(url);
    for (const auto& item : items)
        q.addQueryItem(item.first, QString::fromUtf8(QUrl::toPercentEncoding(item.second)));
    url.setQuery(q);
    return url;
}

QUrl withClientId(const QUrl& url, const QString& id) { return withQuery(url, {{QStringLiteral("client_id"), id}}); }

QUrl resolveUrl(const QString& apiBase, const QString& link) {
    return withQuery(QUrl(apiBase + QStringLiteral("/resolve")), {{QStringLiteral("url"), link}});
}

QUrl withAuthorization(const QUrl& url, const QString& authorization) {
    return withQuery(url, {{QStringLiteral("track_authorization"), authorization}});
}

} // namespace

SoundcloudClient::SoundcloudClient(HttpClient* http, QString apiBase, QString siteBase, QObject* parent)
    : QObject(parent), _http(http), _apiBase(trimmedBase(std::move(apiBase))),
      _siteBase(trimmedBase(std::move(siteBase))) {}

QString SoundcloudClient::defaultApiBase() { return QStringLiteral("https://api-v2.soundcloud.com"); }
QString SoundcloudClient::defaultSiteBase() { return QStringLiteral("https://soundcloud.com"); }
QString SoundcloudClient::clientIdSettingKey() { return QStringLiteral("soundcloudClientId"); }

QCoro::Task<QString> SoundcloudClient::clientId() {
    // This reads the same organisation and application as SettingsStore, so a client id set there
    // overrides discovery.
    const QString configured = QSettings(QStringLiteral("marrowleaf"), QStringLiteral("sonavell"))
                                   .value(clientIdSettingKey())
                                   .toString()
                                   .trimmed();
    if (!configured.isEmpty())
        co_return configured;
    // Discovery runs only while nothing is cached, so later calls reuse the found id until _apiGet
    // clears it.
    if (_cachedClientId.isEmpty()) {
        const QString found = co_await _discoverClientId();
        _cachedClientId = found;
    }
    // A copy: QCoro moves from a non-const lvalue handed to co_return, which
    // would empty the member.
    co_return QString(_cachedClientId);
}

QCoro::Task<QString> SoundcloudClient::_discoverClientId() {
    const HttpResponse page =
        co_await _http->get(QUrl(_siteBase + QLatin1Char('/')), {}, HttpLimits{pageTimeoutMs, maxPageBytes});
    if (page.status != 200)
        throw SonavellError(QStringLiteral("SoundCloud client id not found: HTTP %1").arg(page.status));

    // Collects the src of every script tag that ends in ".js", resolved against the site root so
    // that relative paths become absolute.
    static const QRegularExpression scriptRe(QStringLiteral("<script[^>]*\\ssrc=\"([^\"]+\\.js)\""),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList scripts;
    for (auto it = scriptRe.globalMatch(QString::fromUtf8(page.body)); it.hasNext();) {
        const QUrl src = QUrl(_siteBase + QLatin1Char('/')).resolved(QUrl(it.next().captured(1)));
        if (HttpClient::isHttpUrl(src))
            scripts.append(src.toString());
    }
    // Matches "client_id", a colon or equals sign, an optional quote and then exactly 32 letters
    // or digits, which are captured.
    static const QRegularExpression idRe(QStringLiteral("client_id\\s*[:=]\\s*\"?([A-Za-z0-9]{32})\\b"));
    // The id sits in one of the last bundles; look there first.
    int tried = 0;
    // Walks the bundles from last to first, at most maxScripts of them; with bundles a, b and c, c
    // is fetched first.
    for (qsizetype i = scripts.size() - 1; i >= 0 && tried < maxScripts; --i, ++tried) {
        HttpResponse script;
        try {
            // A bundle that fails to download or does not answer 200 is skipped rather than ending
            // the search.
            script = co_await _http->get(QUrl(scripts[i]), {}, HttpLimits{pageTimeoutMs, maxScriptBytes});
        } catch (const SonavellError&) {
            continue;
        }
        if (script.status != 200)
            continue;
        const QRegularExpressionMatch m = idRe.match(QString::fromUtf8(script.body));
        if (m.hasMatch())
            co_return m.captured(1);
    }
    throw SonavellError(QStringLiteral("SoundCloud client id not found"));
}

QCoro::Task<HttpResponse> SoundcloudClient::_apiGet(QUrl url) {
    // There are at most two attempts: the retry happens only on the first attempt.
    for (int attempt = 0;; ++attempt) {
        const QString id = co_await clientId();
        const HttpResponse r = co_await _http->get(withClientId(url, id), {},
                                                   HttpLimits{apiTimeoutMs, maxApiBodyBytes});
        const bool rejected = r.status == 401 || r.status == 403;
        // Only a rejected id that came from the cache is dropped; a configured id differs from the
        // cache, so its 401 or 403 is returned to the caller as it is.
        if (rejected && attempt == 0 && !_cachedClientId.isEmpty() && id == _cachedClientId) {
            _cachedClientId.clear();
            continue;
        }
        co_return r;
    }
}

// The link is taken by value, so it stays alive in the coroutine frame across the suspension in
// _apiGet.
QCoro::Task<SoundcloudTrack> SoundcloudClient::getTrack(QString url) {
    const HttpResponse r =
        co_await _apiGet(resolveUrl(_apiBase, url));
    if (r.status == 404)
        throw SonavellError(QStringLiteral("SoundCloud track not found: ") + url);
    if (r.status != 200)
        throw SonavellError(QStringLiteral("SoundCloud resolve failed: HTTP %1").arg(r.status));
    const QJsonObject o = jsonObject(r, QStringLiteral("track"));
    if (o.value(QLatin1String("kind")).toString() != QLatin1String("track"))
        throw SonavellError(QStringLiteral("Not a SoundCloud track: ") + url);

    SoundcloudTrack t;
    const QJsonValue id = o.value(QLatin1String("id"));
    // JSON numbers arrive as doubles; going through qint64 gives plain digits, e.g. "123456789"
    // and not "1.23457e+08".
    t.id = id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
    t.title = o.value(QLatin1String("title")).toString();
    t.username = o.value(QLatin1String("user")).toObject().value(QLatin1String("username")).toString();
    t.durationMs = qint64(o.value(QLatin1String("duration")).toDouble());
    t.artworkUrl = o.value(QLatin1String("artwork_url")).toString();
    t.trackAuthorization = o.value(QLatin1String("track_authorization")).toString();
    const QJsonArray transcodings =
        o.value(QLatin1String("media")).toObject().value(QLatin1String("transcodings")).toArray();
    for (const QJsonValue& v : transcodings) {
        const QJsonObject tc = v.toObject();
        const QJsonObject format = tc.value(QLatin1String("format")).toObject();
        const QString tcUrl = tc.value(QLatin1String("url")).toString();
        // Transcodings with no URL are dropped, because streamUrl needs one to request.
        if (tcUrl.isEmpty())
            continue;
        t.transcodings.append({tcUrl, format.value(QLatin1String("protocol")).toString(),
                               format.value(QLatin1String("mime_type")).toString()});
    }
    co_return t;
}

QCoro::Task<QString> SoundcloudClient::streamUrl(SoundcloudTrack track, SoundcloudTranscoding transcoding) {
    QUrl url(transcoding.url);
    // The track's authorization goes in as a query item only when the resolve answer had one;
    // _apiGet then adds the client id.
    if (!track.trackAuthorization.isEmpty())
        url = withAuthorization(url, track.trackAuthorization);
    const HttpResponse r = co_await _apiGet(url);
    if (r.status != 200)
        throw SonavellError(QStringLiteral("SoundCloud stream request failed: HTTP %1").arg(r.status));
    // A non-JSON answer throws; an object with no "url" field gives an empty text, which is
    // rejected next.
    const QString streamUrl = jsonObject(r, QStringLiteral("stream")).value(QLatin1String("url")).toString();
    if (streamUrl.isEmpty())
        throw SonavellError(QStringLiteral("SoundCloud stream answer has no URL"));
    co_return streamUrl;
}
