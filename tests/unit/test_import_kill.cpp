// An import killed part-way leaves a sound library file behind, and importing
// the folder again completes it without a duplicate. The import runs in a
// child process (this program, started with --import-child) that asks for
// the folder in two requests, the second (its other half's files, as a drop
// of files) while the first runs, so that a kill also lands in a request that
// waited for its turn.

#include "db_test_util.h"
#include "library/database.h"
#include "library/library_service.h"
#include "media_tree.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

constexpr int filesPerHalf = 1000;

// The child: imports folder A, asks for the files of folder B once A has
// started, and prints "done N" for every progress value, flushed, until the
// kill.
int runChild(const QString& database, const QString& first, const QString& second) {
    QStringList secondFiles;
    for (const QString& name : QDir(second).entryList({"*.wav"}, QDir::Files, QDir::Name))
        secondFiles << second + "/" + name;
    AppDatabase db(database);
    LibraryService library(&db);
    QObject::connect(&library, &LibraryService::importProgressChanged, [&] {
        if (const auto p = library.importProgress()) {
            std::printf("done %d of %d\n", p->done, p->total);
            std::fflush(stdout);
        }
    });
    int ended = 0;
    const auto run = [](QCoro::Task<> task, int& ended) -> QCoro::Task<> {
        co_await std::move(task);
        ++ended;
    };
    run(library.importFolders({first}), ended);
    while (!library.importProgress() && ended == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run(library.importDroppedFiles(secondFiles), ended);
    while (ended < 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestImportKill : public QObject {
    Q_OBJECT

    QTemporaryDir _media;

private slots:
    void initTestCase() {
        QVERIFY(_media.isValid());
        QCOMPARE(MediaTree::tinyWavs(_media.filePath("music/a"), filesPerHalf, "a").size(), filesPerHalf);
        QCOMPARE(MediaTree::tinyWavs(_media.filePath("music/b"), filesPerHalf, "b").size(), filesPerHalf);
    }

    void killedImportCorruptsNothing_data() {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("10 files") << 10;
        QTest::newRow("500 files") << 500;
        QTest::newRow("1500 files: in the second request") << 1500;
    }
    void killedImportCorruptsNothing() {
        QFETCH(int, killAfter);
        QTemporaryDir dir;
        const QString database = dir.filePath("library.sqlite");

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--import-child", database, _media.filePath("music/a"), _media.filePath("music/b")});
        QVERIFY(child.waitForStarted());
        int reached = -1;
        QByteArray line;
        while (reached < killAfter) {
            if (!child.canReadLine() && !child.waitForReadyRead(30000))
                break; // ended (or silent) before the kill point
            while (child.canReadLine() && reached < killAfter) {
                line = child.readLine().trimmed();
                if (line.startsWith("done "))
                    reached = line.split(' ').value(1).toInt();
            }
        }
        child.kill();
        child.waitForFinished(10000);
        QVERIFY2(
            reached >= killAfter,
            qPrintable(
                QStringLiteral("the child stopped at %1 (%2)").arg(reached).arg(QString::fromUtf8(line))));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        {
            DbTestUtil::RawFile raw(database);
            QCOMPARE(raw.query("PRAGMA integrity_check"), "ok");
            const int stored = raw.query("SELECT count(*) FROM tracks").toInt();
            QVERIFY2(stored <= reached, qPrintable(QString::number(stored)));
        }

        AppDatabase db(database);
        LibraryService library(&db);
        QTRY_VERIFY(library.isLoaded());
        QCoro::waitFor(library.importFolders({_media.filePath("music")}));
        QCOMPARE(DbTestUtil::query(db, "SELECT count(*), count(DISTINCT path) FROM tracks"), "2000|2000");
        QCOMPARE(DbTestUtil::query(db, "PRAGMA integrity_check"), "ok");
        QCOMPARE(library.tracks().size(), 2 * filesPerHalf);
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--import-child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestImportKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_import_kill.moc"
