#pragma once

#include "utils/service_registry.h"
#include "utils/http_client.h"

#include <QJsonValue>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// A newer build found by the update check.
struct UpdateInfo {
    QString version;
    QString url;
    bool operator==(const UpdateInfo&) const = default;
};

// Asks the product's download endpoint once per run whether a newer build
// exists. Every failure is silent.
class UpdateService : public QObject {
    Q_OBJECT
    // {"version": text, "url": text}, or null while no newer build is known.
    Q_PROPERTY(QVariant available READ availableValue NOTIFY availableChanged)

public:
    static constexpr int timeoutMs = 6000;            // for the whole exchange
    static constexpr qint64 maxBodyBytes = 64 * 1024; // a manifest is a few lines
    static constexpr double maxBuild = 2147483647.0;

    explicit UpdateService(QObject* parent = nullptr);

    const std::optional<UpdateInfo>& available() const { return _available; }
    QVariant availableValue() const;

    QCoro::Task<> check();
    Q_INVOKABLE void startCheck();
    Q_INVOKABLE void openDownload();

    // The endpoint defaults to AppInfo::updateEndpoint; tests set their
    // own endpoint, build number, time limit and URL opener.
    void setEndpoint(const QUrl& endpoint) { _endpoint = endpoint; }
    QUrl endpoint() const { return _endpoint; }
    void setOwnBuild(const QString& build) { _ownBuild = build; }
    void setTimeoutMs(int ms) { _timeoutMs = ms; }
    void setOpener(std::function<void(const QString&)> opener) { _opener = std::move(opener); }

    // The manifest's address: https, or http to this machine only (a local
    // test or staging server); anything else is never asked.
    static std::optional<QUrl> manifestUrl(const QUrl& endpoint);
    // The integer part of a manifest's "build", or absent when the value is
    // not a number in 0..maxBuild.
    static std::optional<qint64> buildNumber(const QJsonValue& value);
    static qint64 parseOwnBuild(const QString& text);

signals:
    void availableChanged();
    void changed();

private:
    std::optional<UpdateInfo> _available;
    QUrl _endpoint;
    QString _ownBuild;
    int _timeoutMs = timeoutMs;
    std::function<void(const QString&)> _opener;
    HttpClient _http;
};

// QML's UpdateService is the registry's instance (see ServiceRegistry::forQml).
struct UpdateServiceForQml {
    Q_GADGET
    QML_FOREIGN(UpdateService)
    QML_NAMED_ELEMENT(UpdateService)
    QML_SINGLETON
public:
    static UpdateService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<UpdateService>(); }
};
