#include "library/artwork_image_provider.h"
#include "library/library_service.h"
#include "playback_fixture.h"
#include "state/settings_store.h"
#include "ztable_fixture.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

// Makes the library's progress values, which QML cannot build itself.
class ProgressFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // An empty name stands for a run that names no current file.
    Q_INVOKABLE QVariant value(int done, int total, const QString& name = QString()) const {
        ImportProgress p;
        p.done = done;
        p.total = total;
        if (!name.isEmpty())
            p.currentName = name;
        return QVariant::fromValue(p);
    }
};

// Runs the Qt Quick tests under tests/unit/qml against the Sonavell module.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterType<ZTableFixture>("SonavellTest", 1, 0, "ZTableFixture");
        qmlRegisterType<ProgressFixture>("SonavellTest", 1, 0, "ProgressFixture");
        qmlRegisterType<PlaybackFixture>("SonavellTest", 1, 0, "PlaybackFixture");
        // Covers in the tables resolve as they do in the app.
        ArtworkImageProvider::install(engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(sonavell_qml, Setup)
#include "test_qml.moc"
