/*
 * Hands out the program's version and build number, fixed at build time by macros, and its web
 * addresses, some of them built by appending a path to a base address.
 */
#include "state/app_info.h"

#include "state/persistence_service.h"

namespace {
const QString website = QStringLiteral("https://sonavell.com");
const QString maker = QStringLiteral("https://marrowleaf.com");
const QString discordInvite = QStringLiteral("https://discord.gg/sonavell");
const QString downloads = QStringLiteral("https://downloads.marrowleaf.com/sonavell");
const QString endpointKey = QStringLiteral("updateEndpoint");
} // namespace

QString AppInfo::version() { return QStringLiteral(SONAVELL_VERSION); }
int AppInfo::buildNumber() { return SONAVELL_BUILD_NUMBER; }

QString AppInfo::websiteUrl() { return website; }
QString AppInfo::websiteHost() { return QUrl(website).host(); }
QString AppInfo::changelogUrl() { return website + QStringLiteral("/changelog"); }
QString AppInfo::makerUrl() { return maker; }
QString AppInfo::supportUrl() { return maker + QStringLiteral("/account/support"); }
QString AppInfo::discordUrl() { return discordInvite; }

QString AppInfo::defaultUpdateEndpoint() { return downloads; }

QUrl AppInfo::updateEndpoint() {
    // A fresh store is read on each call; when the setting is absent, value_or falls back to the
    // download server address.
    return QUrl(PersistenceService().readText(endpointKey).value_or(downloads));
}
