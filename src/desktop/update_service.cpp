/*
 * Checks once whether a newer build exists. check() turns the endpoint into a manifest address,
 * fetches it under a time and size limit, and reads "build", "version" and "url" from it. It keeps
 * the result only when both texts are present, the download is https and the remote build is above
 * the own one. It then stores the offer and emits both signals. startCheck() runs check() without
 * waiting for it, and openDownload() hands the stored address to the opener, which by default
 * opens it externally.
 */
#include "desktop/update_service.h"

#include "utils/async.h"
#include "state/app_info.h"
#include "utils/utilities.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QVariantMap>

#include <cmath>

namespace {
bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

UpdateService::UpdateService(QObject* parent)
    : QObject(parent), _endpoint(AppInfo::updateEndpoint()), _ownBuild(QString::number(AppInfo::buildNumber())),
      _opener([](const QString& url) { openUrlExternally(url); }) {}

QVariant UpdateService::availableValue() const {
    if (!_available)
        return QVariant();
    return QVariantMap{{QStringLiteral("version"), _available->version},
                       {QStringLiteral("url"), _available->url}};
}

std::optional<QUrl> UpdateService::manifestUrl(const QUrl& endpoint) {
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !endpoint.query().isEmpty() ||
        !endpoint.fragment().isEmpty())
        return std::nullopt;
    const QString scheme = endpoint.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(endpoint.host())))
        return std::nullopt;
    QUrl url = endpoint;
    QString path = url.path();
    // Trailing slashes are stripped so that "…/updates//" still yields a single slash before
    // "latest.json".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/latest.json"));
    return url;
}

std::optional<qint64> UpdateService::buildNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double v = value.toDouble();
    // NaN, infinities, negatives and values over maxBuild are refused. A value such as 41.9 is
    // truncated to 41.
    if (!std::isfinite(v) || v < 0 || v > maxBuild)
        return std::nullopt;
    return qint64(std::trunc(v));
}

qint64 UpdateService::parseOwnBuild(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    // Text that is not a base-10 integer counts as build 0.
    return ok ? n : 0;
}

void UpdateService::startCheck() {
    fireAndForget(check(), QStringLiteral("UpdateService.check"));
}

QCoro::Task<> UpdateService::check() {
    const qint64 own = parseOwnBuild(_ownBuild);
    const std::optional<QUrl> url = manifestUrl(_endpoint);
    if (!url)
        co_return;
    // Guards against the service being deleted while the request is awaited; in that case the
    // check ends without touching its members.
    QPointer<UpdateService> self(this);
    HttpResponse response;
    try {
        response = co_await _http.get(*url, {}, HttpLimits{_timeoutMs, maxBodyBytes});
    } catch (const std::exception&) {
        co_return; // no network, time-out, a body too large: silent
    }
    if (!self || response.status != 200)
        co_return;

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        co_return;
    const QJsonObject manifest = doc.object();

    // A manifest without "build" leaves remote at 0. An own build of 0 or more never falls below
    // it, so no offer follows.
    qint64 remote = 0;
    if (manifest.contains(QStringLiteral("build"))) {
        const std::optional<qint64> build = buildNumber(manifest.value(QStringLiteral("build")));
        if (!build)
            co_return;
        remote = *build;
    }
    const QJsonValue version = manifest.value(QStringLiteral("version"));
    const QJsonValue link = manifest.value(QStringLiteral("url"));
    if (!version.isString() || !link.isString())
        co_return;
    // Only a secure download is ever offered to the user.
    const QUrl download(link.toString(), QUrl::StrictMode);
    if (!download.isValid() || download.scheme().toLower() != QLatin1String("https") ||
        download.host().isEmpty())
        co_return;
    // Equal builds are not offered. With own 120, a remote 120 is ignored while 121 is offered.
    if (own >= remote)
        co_return;

    // Each successful check replaces the offer, and both signals fire even when the value is the
    // same.
    _available = UpdateInfo{version.toString(), link.toString()};
    emit availableChanged();
    emit changed();
}

void UpdateService::openDownload() {
    // Does nothing without an offer, or when setOpener has left an empty opener.
    if (_available && _opener)
        _opener(_available->url);
}
