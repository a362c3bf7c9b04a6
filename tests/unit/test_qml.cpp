#include "desktop/update_service.h"
#include "await_task.h"
#include "fake_http_server.h"
#include "media_fixtures.h"
#include "tags/metadata_writer_service.h"
#include "test_env.h"
#include "library/artwork_image_provider.h"
#include "library/library_service.h"
#include "playback_fixture.h"
#include "state/settings_store.h"
#include "utils/service_registry.h"
#include "ztable_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QJsonObject>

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

// Points the app's own update check at a manifest served on 127.0.0.1 by
// this fixture, and captures what DOWNLOAD UPDATE would open. The check
// runs as the app runs it; `checked` turns true once its answer is in.
class UpdateFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(int requests READ requests NOTIFY checkedChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
public:
    using QObject::QObject;
    ~UpdateFixture() override {
        // The service outlives the fixture: give it back an opener that
        // captures nothing, so a later DOWNLOAD UPDATE reaches no dead object.
        service()->setOpener([](const QString&) {});
    }

    // Serves a manifest offering `version` (a build far above ours) at `url`
    // and runs the check against it.
    Q_INVOKABLE void offer(const QString& version, const QString& url) {
        QJsonObject manifest{{"build", 999999}, {"version", version}, {"url", url}};
        _server.route("GET", QStringLiteral("/latest.json"),
                      FakeHttpServer::Response::json(QJsonDocument(manifest).toJson(QJsonDocument::Compact)));
        UpdateService* s = service();
        s->setEndpoint(QUrl(_server.baseUrl()));
        s->setOwnBuild(QStringLiteral("1"));
        QPointer<UpdateFixture> self(this);
        s->setOpener([self](const QString& u) {
            if (self) {
                self->_opened << u;
                emit self->openedChanged();
            }
        });
        _checked = false;
        emit checkedChanged();
        auto run = [](QPointer<UpdateFixture> self, UpdateService* s) -> QCoro::Task<> {
            co_await s->check();
            if (self) {
                self->_checked = true;
                emit self->checkedChanged();
            }
        };
        run(self, s);
    }
    QStringList opened() const { return _opened; }
    int requests() const { return _server.requestCount(QStringLiteral("/latest.json")); }
    bool checked() const { return _checked; }

signals:
    void openedChanged();
    void checkedChanged();

private:
    static UpdateService* service() { return ServiceRegistry::get<UpdateService>(); }
    FakeHttpServer _server;
    QStringList _opened;
    bool _checked = false;
};

// Real tracks in the app's own library, for dialogs that write them: FLAC
// files imported through the library, written by a tag writer whose FFmpeg
// pauses before each run, so that a save stays under way long enough to
// press keys and buttons during it.
class EditFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `count` new tracks (fresh files each call) titled by their file name.
    Q_INVOKABLE QStringList addTracks(int count, double ffmpegPauseSeconds = 0.6) {
        static int made = 0;
        const QString source = MediaFixtures::sine(MediaFixtures::Format::flac, 1.0);
        const QString dir = MediaFixtures::dir() + QStringLiteral("/edit");
        QDir().mkpath(dir);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = dir + QStringLiteral("/track %1.flac").arg(++made);
            QFile::remove(path);
            if (!QFile::copy(source, path))
                return {};
            paths << path;
        }
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
        const QString slow = TestEnv::writeStub(
            QStringLiteral("ffmpeg-paused"),
            "#!/bin/sh\nsleep " + QByteArray::number(ffmpegPauseSeconds) + "\nexec '" + ffmpeg.toUtf8() + "' \"$@\"\n");
        LibraryService* library = ServiceRegistry::get<LibraryService>();
        library->setMetadataWriter(new MetadataWriterService(slow, library));
        TestAsync::await(library->importDroppedFiles(paths));
        return paths;
    }
    // Asks a running edit to stop after its current track (a case that
    // failed half-way leaves one behind); true while one still runs.
    Q_INVOKABLE bool stopEdits() const {
        LibraryService* library = ServiceRegistry::get<LibraryService>();
        if (library->editProgress())
            library->cancelEditMetadata();
        return library->editProgress().has_value();
    }
    // Stands in for the running edit's report of how far it got.
    Q_INVOKABLE void showProgress(int done, int total) {
        ServiceRegistry::get<LibraryService>()->setEditProgress(ImportProgress{done, total, std::nullopt});
    }
    // The genre the library holds for `path` ("" when none).
    Q_INVOKABLE QString genre(const QString& path) const {
        const auto track = ServiceRegistry::get<LibraryService>()->trackForPath(path);
        return track ? track->genre.value_or(QString()) : QString();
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
        qmlRegisterType<UpdateFixture>("SonavellTest", 1, 0, "UpdateFixture");
        qmlRegisterType<EditFixture>("SonavellTest", 1, 0, "EditFixture");
        // Covers in the tables resolve as they do in the app.
        ArtworkImageProvider::install(engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(sonavell_qml, Setup)
#include "test_qml.moc"
