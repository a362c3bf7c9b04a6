/*
 * Checks the application facts the UI depends on: version and build number as QML sees them, the
 * link properties, how pages sit on their sites, and how the update endpoint is chosen. QML checks
 * evaluate one expression in a fresh engine against the statically linked module. Link rows are
 * found by reflection over properties ending in "Url", so a new link gets the same checks. cleanup
 * empties the settings store after every test, so an endpoint stored by one updateEndpoint row
 * does not reach the next.
 */
#include "desktop/update_service.h"
#include "state/app_info.h"
#include "state/settings_store.h"
#include "utils/service_registry.h"
#include "utils/utilities.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Registers the statically linked QML plugin so the probe's import of the module resolves.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
// The value of one expression, evaluated in QML against the Sonavell module,
// as a screen would bind it.
QVariant fromQml(const QString& expression, QString* error) {
    QQmlEngine engine;
    // The module is looked up under the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Wraps the expression as a property of a QtObject. For example "AppInfo.version" becomes
    // "property var value: AppInfo.version".
    component.setData(("import QtQml\nimport Sonavell\nQtObject { property var value: " + expression + " }").toUtf8(),
                      QUrl(QStringLiteral("inline:probe.qml")));
    // Loading may be asynchronous. The probe waits up to 5 s for the status to leave Loading, else
    // reports the module as not loaded.
    if (!QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 5000)) {
        *error = QStringLiteral("the module did not load");
        return {};
    }
    // object is declared after engine, so it is destroyed first. A null result means creation
    // failed and errorString holds the reason.
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        *error = component.errorString();
        return {};
    }
    // Returns the bound value. On both failure paths the caller gets an invalid QVariant with
    // error set.
    return object->property("value");
}
} // namespace

class TestAppInfo : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and data row.
    void cleanup() { ServiceRegistry::get<SettingsStore>()->clear(); }

    void versionFactsMatchTheBuild_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("version") << "AppInfo.version" << QVariant(QStringLiteral(SONAVELL_VERSION));
        QTest::newRow("build number") << "AppInfo.buildNumber" << QVariant(SONAVELL_BUILD_NUMBER);
        // Checks the value reaches QML as a JavaScript number, not a string.
        QTest::newRow("build number is a number") << "typeof AppInfo.buildNumber" << QVariant("number");
    }
    void versionFactsMatchTheBuild() {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        QString error;
        const QVariant got = fromQml(expression, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Compared as text, so an int from the build and a number from QML compare equal.
        QCOMPARE(got.toString(), expected.toString());
    }

    void versionTextIsDotted() {
        // Requires exactly three dot-separated numbers: "1.2.3" matches, "1.2" and "1.2.3-beta" do
        // not.
        QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(AppInfo::version()).hasMatch(),
                 qPrintable(AppInfo::version()));
        QVERIFY(AppInfo::buildNumber() >= 0);
    }

    // Every address the type shows QML, found through its properties so that
    // an address added later is held to the same rules.
    void everyLinkIsAbsoluteHttps_data() {
        QTest::addColumn<QString>("property");
        const QMetaObject& mo = AppInfo::staticMetaObject;
        int links = 0;
        // Starting at propertyOffset skips inherited QObject properties such as objectName.
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
            const QString name = QString::fromLatin1(mo.property(i).name());
            if (name.endsWith(QLatin1String("Url"))) {
                QTest::newRow(qPrintable(name)) << name;
                ++links;
            }
        }
        QCOMPARE(links, 5); // web site, changelog, support, Discord invite, maker
    }
    void everyLinkIsAbsoluteHttps() {
        QFETCH(QString, property);
        QString error;
        const QString link = fromQml("AppInfo." + property, &error).toString();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // StrictMode makes malformed text invalid instead of silently corrected.
        const QUrl url(link, QUrl::StrictMode);
        QVERIFY2(url.isValid() && !url.isRelative(), qPrintable(link));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        QVERIFY(url.query().isEmpty() && url.fragment().isEmpty());
        QVERIFY(!link.endsWith('/')); // pages are joined onto the sites below
        QVERIFY(isOpenableUrl(link)); // the links row hands it to the URL opener
    }

    void pagesSitOnTheirSites_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("path");
        QTest::newRow("changelog") << AppInfo::changelogUrl() << AppInfo::websiteUrl() << "/changelog";
        QTest::newRow("support") << AppInfo::supportUrl() << AppInfo::makerUrl() << "/account/support";
    }
    void pagesSitOnTheirSites() {
        QFETCH(QString, page);
        QFETCH(QString, site);
        QFETCH(QString, path);
        QCOMPARE(QUrl(page).host(), QUrl(site).host());
        // The page path is the site path plus the suffix, e.g. site path "" gives "/changelog".
        QCOMPARE(QUrl(page).path(), QUrl(site).path() + path);
    }

    void websiteHostIsTheSitesHost() {
        QCOMPARE(AppInfo::websiteHost(), QUrl(AppInfo::websiteUrl()).host());
        QVERIFY(!AppInfo::websiteHost().contains('/'));
    }

    void discordLinkIsAnInvite() {
        const QString host = QUrl(AppInfo::discordUrl()).host();
        QVERIFY2(host == "discord.gg" || host == "discord.com", qPrintable(host));
        QVERIFY(QUrl(AppInfo::discordUrl()).path().length() > 1);
    }

    void updateEndpoint_data() {
        QTest::addColumn<QVariant>("setting"); // invalid: no setting stored
        QTest::addColumn<QUrl>("expected");
        // An invalid QVariant stores nothing, so the default endpoint must come back.
        QTest::newRow("no setting: the download server")
            << QVariant() << QUrl(AppInfo::defaultUpdateEndpoint());
        QTest::newRow("setting wins") << QVariant("https://staging.example.org/sonavell")
                                      << QUrl("https://staging.example.org/sonavell");
        QTest::newRow("local test server") << QVariant("http://127.0.0.1:8123/") << QUrl("http://127.0.0.1:8123/");
    }
    void updateEndpoint() {
        QFETCH(QVariant, setting);
        QFETCH(QUrl, expected);
        // Only a valid setting is written, which is what makes the first row test the default.
        if (setting.isValid())
            ServiceRegistry::get<SettingsStore>()->setValue("updateEndpoint", setting);
        QCOMPARE(AppInfo::updateEndpoint(), expected);
        // The update check takes its endpoint and build from here.
        UpdateService service;
        QCOMPARE(service.endpoint(), expected);
        // Each endpoint, including plain http on the loopback address, must yield a manifest URL.
        QVERIFY(UpdateService::manifestUrl(service.endpoint()).has_value());
    }

    void defaultEndpointIsHttps() {
        const QUrl url(AppInfo::defaultUpdateEndpoint());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
    }
};

QTEST_MAIN(TestAppInfo)
#include "test_app_info.moc"
