#include "shell/file_channel.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QTest>
#include <QThread>

#include <memory>

// The real player opening files from its command line and from later starts.
class TestShellE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QString _media;
    std::unique_ptr<QProcess> _player;

    std::unique_ptr<QProcess> startPlayer(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(_x.environment());
        p->setWorkingDirectory(_media);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), args);
        return p;
    }

    QString media(const QString& name) const { return _media + "/" + name; }

    static QString database() { return TestEnv::documentsDir() + "/marrowleaf/sonavell/sonavell.sqlite"; }

    static QStringList query(const QString& sql) {
        if (!QFile::exists(database()))
            return {};
        // The player writes while the test reads: wait out its locks.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess p;
            p.start("sqlite3", {"-readonly", "-cmd", ".timeout 2000", database(), sql});
            if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            QThread::msleep(50);
        }
        return {QStringLiteral("sqlite3 failed")};
    }
    static QStringList queue() { return query("SELECT track_path FROM queue_entries ORDER BY position"); }

    static bool makeTone(const QString& path) {
        QProcess ff;
        ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", path});
        return ff.waitForFinished(20000) && ff.exitCode() == 0;
    }

    // The resident memory of a process, in KiB (-1 when unknown).
    static qint64 residentKb(qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const auto m = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }

    void stopPlayer() {
        if (_player && _player->state() != QProcess::NotRunning) {
            _player->kill();
            _player->waitForFinished(5000);
        }
    }

private slots:
    void initTestCase() {
        _media = TestEnv::root() + "/media";
        QDir().mkpath(_media);
        for (const char* name : {"a.wav", "b.flac", "c.wav", "d.flac", "e.wav", "x.wav", "y.wav"})
            QVERIFY2(makeTone(media(name)), name);
        QFile notes(media("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not music\n");
        notes.close();
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        // No sound device here: the player's stored output driver is mpv's null one.
        SettingsStore().setValue("audioDriver", "null");
    }
    void cleanup() { stopPlayer(); }
    void cleanupTestCase() {
        stopPlayer();
        _x.stop();
    }

    void commandLineThenLaterStarts() {
        _player = startPlayer({"a.wav", "b.flac", "notes.txt"});
        QVERIFY(_player->waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(queue(), QStringList({media("a.wav"), media("b.flac")}), 20000);
#if __has_include("services/playback_controller.h")
        QTRY_COMPARE_WITH_TIMEOUT(query("SELECT play_count FROM tracks WHERE path = '" + media("a.wav") + "'"),
                                  QStringList{"1"}, 10000);
#endif
        QVERIFY(query("SELECT path FROM tracks WHERE path LIKE '%notes.txt'").isEmpty());

        // Three later starts 100 ms apart hand their files over and exit.
        std::vector<std::unique_ptr<QProcess>> later;
        for (const char* name : {"c.wav", "d.flac", "e.wav"}) {
            later.push_back(startPlayer({name}));
            QTest::qWait(100);
        }
        for (auto& p : later) {
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(10000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        // Which later start reaches the player first is up to the system; all
        // three arrive in one flush, queued after a and b.
        QTRY_COMPARE_WITH_TIMEOUT(queue().size(), 5, 10000);
        const QStringList q = queue();
        QCOMPARE(q.mid(0, 2), QStringList({media("a.wav"), media("b.flac")}));
        QStringList later3 = q.mid(2);
        later3.sort();
        QCOMPARE(later3, QStringList({media("c.wav"), media("d.flac"), media("e.wav")}));
        QCOMPARE(_player->state(), QProcess::Running);
#if __has_include("services/playback_controller.h")
        // Only the first of the flush plays, once.
        QTRY_COMPARE_WITH_TIMEOUT(query("SELECT play_count FROM tracks WHERE path = '" + q.at(2) + "'"),
                                  QStringList{"1"}, 10000);
        QTest::qWait(300);
        QCOMPARE(query("SELECT SUM(play_count) FROM tracks WHERE path IN ('" + q.at(3) + "', '" + q.at(4) + "')"),
                 QStringList{"0"});
        QCOMPARE(query("SELECT play_count FROM tracks WHERE path = '" + media("a.wav") + "'"), QStringList{"1"});
#endif
        stopPlayer();
    }

    void twoStartsAtOnceEndAsOne() {
        auto first = startPlayer({"x.wav"});
        auto second = startPlayer({"y.wav"});
        QVERIFY(first->waitForStarted(5000) && second->waitForStarted(5000));
        // One of them hands its file to the other and leaves.
        QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning,
                                 10000);
        QProcess* gone = first->state() == QProcess::NotRunning ? first.get() : second.get();
        QProcess* stays = gone == first.get() ? second.get() : first.get();
        QCOMPARE(gone->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(queue().contains(media("x.wav")) && queue().contains(media("y.wav")), 15000);
        QTest::qWait(300);
        QVERIFY2(stays->state() == QProcess::Running, qPrintable(QString::number(stays->exitCode())));
        stays->kill();
        stays->waitForFinished(5000);
    }

    // A desktop drop handed over on the file channel, at a point over the
    // queue panel: the loose file, then the folder's files in scan order.
    void droppedFolderAndFileReachTheQueueInOrder() {
        const QString folder = media("dropped"), loose = media("loose.wav");
        QDir().mkpath(folder);
        for (const QString& path : {loose, folder + "/p.wav", folder + "/q.flac"})
            QVERIFY2(makeTone(path), qPrintable(path));
        const QStringList before = queue();
        _player = startPlayer({});
        QVERIFY(_player->waitForStarted(5000));
        const std::optional<QString> window = _x.waitForWindow("Sonavell");
        QVERIFY(window);
        const std::optional<XSession::Geometry> g = _x.geometry(*window);
        QVERIFY(g);
        // The queue panel runs along the right edge, below the title bar.
        const QJsonArray call{g->width - 60, g->height / 2, folder, loose};
        QTRY_VERIFY_WITH_TIMEOUT(FileChannel::send({{QStringLiteral("dropFiles"), call}}, 1000), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(queue(), before + QStringList({loose, folder + "/p.wav", folder + "/q.flac"}),
                                  15000);
        stopPlayer();
    }

    // Connections that each announce a whole 1 MiB frame and send less, held
    // open: past a few at a time they are refused, the rest are closed once
    // their time-out passes; the player's memory hardly grows, and a call
    // made after them is answered.
    void heldPartialFramesStayBounded() {
        _player = startPlayer({});
        QVERIFY(_player->waitForStarted(5000));
        QVERIFY(_x.waitForWindow("Sonavell"));
        // An unknown method is answered with an empty success.
        QTRY_VERIFY_WITH_TIMEOUT(FileChannel::send({{QStringLiteral("ping"), QJsonValue()}}, 1000), 15000);
        QTest::qWait(1000);
        const qint64 before = residentKb(_player->processId());
        QVERIFY(before > 0);

        QByteArray partial(4, '\0');
        qToBigEndian<quint32>(quint32(FileChannel::maxFrameBytes), partial.data());
        partial += QByteArray(FileChannel::maxFrameBytes - 1024, 'x');
        std::vector<std::unique_ptr<QLocalSocket>> held;
        qint64 peak = before;
        const auto open = [&held] {
            int n = 0;
            for (const auto& s : held)
                n += s->state() == QLocalSocket::ConnectedState;
            return n;
        };
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(FileChannel::socketPath());
            if (socket->waitForConnected(2000))
                socket->write(partial);
            held.push_back(std::move(socket));
            for (const auto& s : held)
                if (s->state() == QLocalSocket::ConnectedState && s->bytesToWrite() > 0)
                    s->waitForBytesWritten(0);
            peak = std::max(peak, residentKb(_player->processId()));
        }
        // Let the last ones' bytes reach the player, well inside the time-out.
        while (clock.elapsed() < 3000) {
            for (const auto& s : held)
                if (s->state() == QLocalSocket::ConnectedState && s->bytesToWrite() > 0)
                    s->waitForBytesWritten(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentKb(_player->processId()));
        }
        QVERIFY2(clock.elapsed() < FileChannel::frameTimeoutMs, "the flood outlasted the time-out");
        // Only as many as the cap are still open before the time-out.
        QVERIFY2(open() <= FileChannel::maxConnections, qPrintable(QString::number(open())));
        QVERIFY2(peak - before < 20 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(peak - before)));
        // And those are closed once it passes.
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, FileChannel::frameTimeoutMs + 5000);
        QVERIFY(FileChannel::send({{QStringLiteral("ping"), QJsonValue()}}, 2000));
        QCOMPARE(_player->state(), QProcess::Running);
        stopPlayer();
    }
};

QTEST_GUILESS_MAIN(TestShellE2e)
#include "test_shell_e2e.moc"
