#pragma once

#include "utils/service_registry.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

// The program's own facts: its version and build number as built, and every
// address it links to, kept here alone so that no screen or service writes
// one of its own. The update endpoint can be overridden by the
// "updateEndpoint" setting (a staging or local test server); the other
// addresses are fixed for a release.
class AppInfo : public QObject {
    Q_OBJECT
    // Nothing here changes while the program runs.
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
    Q_PROPERTY(QString changelogUrl READ changelogUrl CONSTANT)
    Q_PROPERTY(QString supportUrl READ supportUrl CONSTANT)
    Q_PROPERTY(QString discordUrl READ discordUrl CONSTANT)
    Q_PROPERTY(QString makerUrl READ makerUrl CONSTANT)

public:
    explicit AppInfo(QObject* parent = nullptr) : QObject(parent) {}

    static QString version();
    static int buildNumber();

    // The product's web site, the host name shown beside it, and its
    // changelog page.
    static QString websiteUrl();
    static QString websiteHost();
    static QString changelogUrl();
    // The maker's web site and its support page.
    static QString makerUrl();
    static QString supportUrl();
    // The product's community invite on Discord.
    static QString discordUrl();

    // Where the update check asks for the latest build: the "updateEndpoint"
    // setting when present, else the product's download server. Read anew on
    // each call, so a changed setting applies to the next service made.
    static QUrl updateEndpoint();
    static QString defaultUpdateEndpoint();
};

// QML's AppInfo is the registry's instance (see ServiceRegistry::forQml).
struct AppInfoForQml {
    Q_GADGET
    QML_FOREIGN(AppInfo)
    QML_NAMED_ELEMENT(AppInfo)
    QML_SINGLETON
public:
    static AppInfo* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<AppInfo>(); }
};
