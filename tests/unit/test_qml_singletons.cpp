/*
 * Checks that each service the Sonavell QML module exposes by name resolves, in a fresh engine, to
 * the very object the service registry holds, and that destroying an engine leaves that object
 * alive. A data-driven case pairs each QML name with a getter into the registry; its body compiles
 * a one-line component that binds a property to the name and compares the two pointers. The
 * registry is reset only after the last case, so every row and the ownership check read the same
 * registry.
 */
#include "desktop/discord_service.h"
#include "desktop/file_association_service.h"
#include "desktop/update_service.h"
#include "library/library_service.h"
#include "modules/main/drop_actions.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/video_service.h"
#include "state/app_info.h"
#include "state/app_state.h"
#include "state/toast_service.h"
#include "streams/stream_resolver_service.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"
#include "widgets/window_chrome.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QPointer>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

// Links the statically built Sonavell QML module into this executable, so "import Sonavell"
// resolves without loading a plugin from disk.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using Getter = std::function<QObject*()>;
// The getter travels through QTest's data table as a column value, which needs a declared
// metatype.
Q_DECLARE_METATYPE(Getter)

// Screens bind to the services by their QML names; a binding to a second,
// unwired instance would show nothing and command nothing.
class TestQmlSingletons : public QObject {
    Q_OBJECT
private slots:
    void qmlSeesTheRegistryInstance_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Getter>("registry");
        // Each row is named after the QML singleton, and the test body splices that same name into
        // the QML source, so a row's name must equal the name QML registers.
        const auto row = [](const char* name, Getter getter) { QTest::newRow(name) << QString::fromLatin1(name) << getter; };
        row("AppState", [] { return ServiceRegistry::get<AppState>(); });
        row("AppInfo", [] { return ServiceRegistry::get<AppInfo>(); });
        row("ToastService", [] { return ServiceRegistry::get<ToastService>(); });
        row("AudioService", [] { return ServiceRegistry::get<AudioService>(); });
        row("VideoService", [] { return ServiceRegistry::get<VideoService>(); });
        row("PlaybackController", [] { return ServiceRegistry::get<PlaybackController>(); });
        row("LibraryService", [] { return ServiceRegistry::get<LibraryService>(); });
        row("StreamResolverService", [] { return ServiceRegistry::get<StreamResolverService>(); });
        row("UpdateService", [] { return ServiceRegistry::get<UpdateService>(); });
        row("DiscordService", [] { return ServiceRegistry::get<DiscordService>(); });
        row("FileAssociationService", [] { return ServiceRegistry::get<FileAssociationService>(); });
        row("DropActions", [] { return ServiceRegistry::get<DropActions>(); });
        row("DialogHost", [] { return ServiceRegistry::get<DialogHost>(); });
        row("WindowChrome", [] { return ServiceRegistry::get<WindowChrome>(); });
    }

    void qmlSeesTheRegistryInstance() {
        QFETCH(QString, name);
        QFETCH(Getter, registry);
        // The registry instance is read before any engine exists, so an engine that built its own
        // instance would fail the pointer comparison below.
        QObject* expected = registry();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // `%1` becomes the row name: for "AppState" the component binds `service` to the AppState
        // singleton.
        component.setData(QStringLiteral("import QtQml\nimport Sonavell\nQtObject { property QtObject service: %1 }")
                              .arg(name)
                              .toUtf8(),
                          QUrl(QStringLiteral("inline:singleton.qml")));
        // A component may still be loading its imports after setData; this waits until it is ready
        // or has failed.
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        std::unique_ptr<QObject> top(component.create());
        // On an unknown name or a failed import, create gives null and the component's errors are
        // reported.
        QVERIFY2(top, qPrintable(component.errorString()));
        QCOMPARE(top->property("service").value<QObject*>(), expected);
    }

    // The engine going away must leave the C++-owned instance alive.
    void engineLeavesTheInstanceAlive() {
        // The QPointer turns null if the object is deleted, which is what the check after the
        // block reads.
        QPointer<AppState> state = ServiceRegistry::get<AppState>();
        {
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Sonavell\nQtObject { property QtObject service: AppState }",
                              QUrl(QStringLiteral("inline:owner.qml")));
            QTRY_VERIFY(component.status() != QQmlComponent::Loading);
            std::unique_ptr<QObject> top(component.create());
            QVERIFY2(top, qPrintable(component.errorString()));
        }
        QVERIFY(!state.isNull());
        // Besides surviving, the instance must still be the one the registry hands out.
        QCOMPARE(ServiceRegistry::get<AppState>(), state.data());
    }

    void cleanupTestCase() { ServiceRegistry::reset(); }
};

// Builds a QGuiApplication by hand rather than a guiless main, so the services and the QML engine
// run under a GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestQmlSingletons test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_qml_singletons.moc"
