/*
 * Checks small helpers against real processes: duration text, file-type checks by extension, which
 * URLs may reach the system opener, revealing a file in the file manager, and repeated toasts.
 * initTestCase installs a stub `xdg-open` that appends each argument it gets to a log. It also
 * starts a private `dbus-daemon`, so the code under test talks to a bus that no real desktop
 * service owns. init deletes the log before every test, so `opened()` only shows calls made by the
 * current test. QtTest runs the slots in declaration order, so `revealFallsBackToTheFolder` runs
 * while no fake file manager is registered.
 */
#include "desktop/file_association_service.h"
#include "state/toast_service.h"
#include "test_env.h"
#include "utils/utilities.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono;

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // URIs from every ShowItems call pile up here, so a duplicate or extra call shows up as a
    // longer list.
    QStringList shown;
public slots:
    // Exported under its own name by ExportAllSlots. The second argument is accepted so the D-Bus
    // signature matches, and it is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

class TestUtilities : public QObject {
    Q_OBJECT
    QProcess _bus;
    // Log written by the stub opener, one argument per line; it is absent until the opener first
    // runs after init.
    QString _openedLog;

    // A missing log means nothing was opened, so it reads as an empty list; empty lines are
    // dropped.
    QStringList opened() const {
        QFile f(_openedLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        _openedLog = TestEnv::root() + "/opened.log";
        // Records each argument the opener was given, one per line.
        QVERIFY(!TestEnv::writeStub("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                                    _openedLog.toUtf8() + "\"; done\n")
                     .isEmpty());
        // `--print-address=1` writes the bus address to standard output, which the next lines read
        // as the first line.
        _bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(_bus.waitForReadyRead(5000));
        const QByteArray address = _bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // This must happen before the first `sessionBus()` call just below, which is when Qt picks
        // up the address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase() {
        // Waiting for the kill to finish keeps the QProcess from being destroyed while the daemon
        // still runs.
        _bus.kill();
        _bus.waitForFinished();
    }
    void init() { QFile::remove(_openedLog); }

    // Seconds are cut off, not rounded: 187,999 ms is still 03:07. A total of an hour or more adds
    // an hours field even for short positions (187 s in 2 h gives 00:03:07). A total under an hour
    // hides the hours even when the position passes one: 3,723 s shows as 02:03.
    void formatDuration_data() {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("totalMs"); // -1: no total
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0ll << -1ll << "00:00";
        QTest::newRow("3 min 7 s") << 187'000ll << -1ll << "03:07";
        QTest::newRow("seconds truncate") << 187'999ll << -1ll << "03:07";
        QTest::newRow("59:59") << 3'599'000ll << -1ll << "59:59";
        QTest::newRow("one hour") << 3'600'000ll << -1ll << "01:00:00";
        QTest::newRow("1 h 2 min 3 s") << 3'723'000ll << -1ll << "01:02:03";
        QTest::newRow("total of 2 h widens the position") << 187'000ll << 7'200'000ll << "00:03:07";
        QTest::newRow("position in a 75-minute track") << 303'000ll << 4'500'000ll << "00:05:03";
        QTest::newRow("short total keeps hours out") << 3'723'000ll << 60'000ll << "02:03";
        QTest::newRow("100 hours") << 360'000'000ll << -1ll << "100:00:00";
        QTest::newRow("negative shows zero") << -5'000ll << -1ll << "00:00";
    }
    void formatDuration() {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, totalMs);
        QFETCH(QString, expected);
        std::optional<microseconds> total;
        if (totalMs >= 0)
            total = milliseconds(totalMs);
        // The `::` is needed because this slot has the same name as the free function.
        QCOMPARE(::formatDuration(milliseconds(durationMs), total), expected);
    }

    // Extensions match without regard to case and come from the part after the last dot of the
    // file name. A dot in a folder name gives no extension, while a bare "mp3" counts as
    // supported. An empty name or a trailing dot is unsupported.
    void supportedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("video");
        QTest::newRow("upper-case audio") << "/music/Song.FLAC" << true << false;
        QTest::newRow("upper-case video") << "/clips/clip.M2TS" << true << true;
        QTest::newRow("text file") << "/docs/readme.txt" << false << false;
        QTest::newRow("dot only in the folder") << "/music/Music.old/track" << false << false;
        QTest::newRow("no dot at all") << "mp3" << true << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("last dot counts") << "/a/b.mp4.part" << false << false;
        QTest::newRow("aif") << "C:\\Music\\x.aif" << true << false;
        QTest::newRow("ogv is video, ogg audio") << "/v/x.ogv" << true << true;
        QTest::newRow("trailing dot") << "/music/song." << false << false;
    }
    void supportedFiles() {
        QFETCH(QString, path);
        QFETCH(bool, supported);
        QFETCH(bool, video);
        QCOMPARE(FileAssociationService::isSupportedFile(path), supported);
        QCOMPARE(FileAssociationService::isVideoFile(path), video);
    }

    // The fixed counts pin both sets. Lower case is required, and no audio extension may also
    // appear as a video one.
    void extensionSetsAreDisjointAndLowerCase() {
        QCOMPARE(FileAssociationService::audioExtensions().size(), 11);
        QCOMPARE(FileAssociationService::videoExtensions().size(), 15);
        for (const QString& e : FileAssociationService::audioExtensions() + FileAssociationService::videoExtensions())
            QCOMPARE(e, e.toLower());
        for (const QString& e : FileAssociationService::audioExtensions())
            QVERIFY(!FileAssociationService::videoExtensions().contains(e));
    }

    // Only http and https with a host are accepted, with the scheme in any case. Other schemes,
    // missing hosts, spaces, empty text and text starting with dashes are all refused.
    void openUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/changelog" << true;
        QTest::newRow("http with port and query") << "http://example.com:8080/a?b=c" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
        QTest::newRow("no scheme") << "example.com/page" << false;
        QTest::newRow("file scheme") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("option-like text") << "--help" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("ftp") << "ftp://example.com/" << false;
        QTest::newRow("spaces") << "https://example.com/a b" << false;
    }
    void openUrl() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(isOpenableUrl(url), opens);
        openUrlExternally(url);
        if (opens) {
            // The opener runs as a separate process, so the log is polled for up to 3 s for
            // exactly one argument.
            QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 1, 3000);
            QVERIFY(opened().first().startsWith("http", Qt::CaseInsensitive));
        } else {
            // A refused URL must never reach the opener; the short wait gives a wrongly started
            // stub time to write.
            QTest::qWait(150);
            QCOMPARE(opened(), QStringList());
        }
    }

    // Runs first: no file manager owns the bus name yet.
    void revealFallsBackToTheFolder() {
        const QString dir = TestEnv::root() + "/Music Folder";
        QDir().mkpath(dir);
        QFile f(dir + "/song.mp3");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // With no file manager on the bus, the folder holding the file goes to the opener, space
        // in its name and all.
        revealInExplorer(f.fileName());
        QTRY_COMPARE_WITH_TIMEOUT(opened(), QStringList{dir}, 5000);
    }

    void revealAsksTheFileManager() {
        FakeFileManager manager;
        // A second, named connection owns the fake service, so the code under test reaches it
        // through the daemon as another bus client.
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
        QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
        const QString path = TestEnv::root() + "/a b.flac";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        revealInExplorer(path);
        // The URI is fully encoded, so the space in "a b.flac" arrives as %20.
        QTRY_COMPARE_WITH_TIMEOUT(manager.shown, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
                                  5000);
        // Gives a late opener call time to land before checking that none came.
        QTest::qWait(100);
        QCOMPARE(opened(), QStringList()); // the file is never handed to an opener
        // Frees the bus name, so later tests again find no file manager.
        bus.unregisterService("org.freedesktop.FileManager1");
    }

    void revealOfAMissingFileDoesNothing() {
        // Only the opener log is checked: no folder is handed over for a file that does not exist.
        revealInExplorer(TestEnv::root() + "/missing.mp3");
        QTest::qWait(200);
        QCOMPARE(opened(), QStringList());
    }

    void sameToastTwiceShowsTwice() {
        ToastService toasts;
        QStringList seen;
        // The slot records the message on every change, so a repeat that emitted nothing would
        // show as a single entry.
        connect(&toasts, &ToastService::messageChanged, this, [&] {
            if (toasts.message())
                seen << *toasts.message();
        });
        toasts.show("Saved");
        toasts.show("Saved");
        QCOMPARE(seen, QStringList({"Saved", "Saved"}));
    }
};

// The tests need a bus and processes but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestUtilities)
#include "test_utilities.moc"
