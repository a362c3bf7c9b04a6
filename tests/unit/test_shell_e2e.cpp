#include "shell/file_channel.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A local client that floods the file channel: calls sent in batches over one
// connection, each batch's replies read before the next; a closed connection
// is opened again at once.
struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<qint64> calls{0};
    std::atomic<qint64> refusals{0};
    std::atomic<qint64> longestReply{0};
    std::atomic<qint64> reconnects{0};
};

std::string callFrame(const std::string& path) {
    const std::string json = R"({"method":"openFile","argument":")" + path + R"("})";
    std::string frame(4, '\0');
    qToBigEndian<quint32>(quint32(json.size()), frame.data());
    return frame + json;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool receiveAll(int fd, char* into, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::recv(fd, into + done, size - done, 0);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// One flooding connection: "openFile" for one file under ever longer
// spellings (folder/././a.wav); the first connection also sends, now and
// then, a path of a whole mebibyte, which is refused.
void floodConnection(Flood& flood, const std::string& socketPath, const std::string& folder,
                     const std::string& name, bool sendsLongPaths) {
    const std::string longPath = "/" + std::string(FileChannel::maxFrameBytes - 100, 'x');
    std::size_t spelling = 0;
    while (!flood.stop) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        const timeval wait{2, 0}; // a stuck exchange ends the connection
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (int batch = 0; !flood.stop; ++batch) {
            std::string bytes;
            int sent = 0;
            for (; sent < 32; ++sent) {
                std::string path = folder;
                for (std::size_t dots = spelling++ % 1800 + 1; dots > 0; --dots)
                    path += "/.";
                bytes += callFrame(path + "/" + name);
            }
            if (sendsLongPaths && batch % 200 == 0) {
                bytes += callFrame(longPath);
                ++sent;
            }
            if (!sendAll(fd, bytes))
                break;
            bool ok = true;
            for (int r = 0; ok && r < sent; ++r) {
                char header[4];
                ok = receiveAll(fd, header, 4);
                const quint32 length = ok ? qFromBigEndian<quint32>(header) : 0;
                std::string payload(length, '\0');
                ok = ok && receiveAll(fd, payload.data(), length);
                if (ok && length > 0) {
                    ++flood.refusals;
                    flood.longestReply = std::max<qint64>(flood.longestReply, length);
                }
            }
            if (!ok)
                break;
            flood.calls += sent;
        }
        ::close(fd);
        ++flood.reconnects;
    }
}

} // namespace

// The real player opening files from its command line and from later starts.
class TestShellE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QString _media;
    std::unique_ptr<QProcess> _player;
    std::unique_ptr<QProcess> _second;

    // `errors`: a file for the program's standard error (else it goes to the
    // test's).
    std::unique_ptr<QProcess> startPlayer(const QStringList& args, const QString& errors = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(_x.environment());
        p->setWorkingDirectory(_media);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        if (!errors.isEmpty()) {
            p->setProcessChannelMode(QProcess::ForwardedOutputChannel);
            p->setStandardErrorFile(errors);
        }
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
        for (auto* p : {&_player, &_second}) {
            if (*p && (*p)->state() != QProcess::NotRunning) {
                (*p)->kill(); // SIGKILL ends a stopped process too
                (*p)->waitForFinished(5000);
            }
        }
    }

    // Visible windows titled "Sonavell", as the X server has them. A search
    // fails now and then when a window of another client goes while it
    // runs (a later start that ends), so finding none is asked again.
    int windowCount() const {
        int found = 0;
        for (int attempt = 0; attempt < 5 && found == 0; ++attempt) {
            if (attempt > 0)
                QThread::msleep(100);
            const auto out = _x.xdotool({"search", "--onlyvisible", "--name", "^Sonavell$"}, 5000);
            found = out ? int(out->split('\n', Qt::SkipEmptyParts).size()) : 0;
        }
        return found;
    }

    // A player that shows its window and answers on the file channel.
    bool startServingPlayer(const QStringList& args = {}, const QString& errors = {}) {
        _player = startPlayer(args, errors);
        if (!_player->waitForStarted(5000) || !_x.waitForWindow("Sonavell"))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000)
            if (FileChannel::send({{QStringLiteral("ping"), QJsonValue()}}, 1000))
                return true;
        return false;
    }

    static int queuedTimes(const QString& path) { return queue().count(path); }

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
        // What a later start would have refused is refused here too: a file
        // that does not exist and a URL.
        _player =
            startPlayer({"a.wav", "/nonexistent.flac", "b.flac", "http://127.0.0.1:1/x.mp3", "notes.txt"});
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
    // open: past a few at a time the oldest make room for the newer ones,
    // the rest are closed once their time-out passes; the player's memory
    // hardly grows, and a call made after them is answered.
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

    // A later start while the player cannot answer (stopped, or every
    // connection slot held by idle clients) waits for the answer and hands
    // its file over: never a second player on the same library and settings.
    void laterStartWaitsForABusyPlayer_data() {
        QTest::addColumn<int>("stopMs");
        QTest::addColumn<int>("idleClients");
        QTest::addColumn<QString>("file");
        QTest::newRow("stopped for 6 s") << 6000 << 0 << "blue1.wav";
        QTest::newRow("8 idle clients hold every slot") << 0 << FileChannel::maxConnections << "blue2.wav";
        QTest::newRow("stopped for 6 s, 8 idle clients")
            << 6000 << FileChannel::maxConnections << "blue3.wav";
    }
    void laterStartWaitsForABusyPlayer() {
        QFETCH(int, stopMs);
        QFETCH(int, idleClients);
        QFETCH(QString, file);
        QVERIFY(makeTone(media(file)));
        QVERIFY(startServingPlayer());
        const auto pid = pid_t(_player->processId());
        // Each idle client makes a small call every 3 s, inside the channel's
        // time-out, and never closes.
        const QByteArray ping = FileChannel::encodeCall(QStringLiteral("ping"), QJsonValue());
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < idleClients; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(FileChannel::socketPath());
            QVERIFY(socket->waitForConnected(2000));
            socket->write(ping);
            QVERIFY(socket->waitForReadyRead(5000)); // admitted and answered
            idle.push_back(std::move(socket));
        }
        QTimer keepAlive;
        connect(&keepAlive, &QTimer::timeout, this, [&idle, &ping] {
            for (const auto& socket : idle) {
                socket->readAll();
                socket->write(ping);
            }
        });
        keepAlive.start(3000);

        if (stopMs > 0)
            QCOMPARE(::kill(pid, SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        _second = startPlayer({file});
        QVERIFY(_second->waitForStarted(5000));
        // While the player is stopped, and for a few seconds in any case: one
        // window, and the later start has not given up.
        while (clock.elapsed() < std::max(stopMs, 4000) && _second->state() == QProcess::Running) {
            QCOMPARE(windowCount(), 1);
            QTest::qWait(250);
        }
        if (stopMs > 0) {
            QVERIFY2(_second->state() == QProcess::Running,
                     "the later start ended while the player was stopped");
            QCOMPARE(::kill(pid, SIGCONT), 0);
        }
        QVERIFY(_second->state() == QProcess::NotRunning || _second->waitForFinished(20000));
        QCOMPARE(_second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(_second->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(queuedTimes(media(file)), 1, 15000);
        QCOMPARE(windowCount(), 1);
        QCOMPARE(_player->state(), QProcess::Running);
        stopPlayer();
    }

    // Once no player is left (killed while the later start waited, or
    // before it, leaving its socket behind), the later start becomes the
    // player, and the next start hands over to it.
    void laterStartTakesOverOnlyWhenNoPlayerIsLeft_data() {
        QTest::addColumn<bool>("whileWaiting");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("next");
        QTest::newRow("killed while the later start waits") << true << "green1.wav"
                                                            << "green2.wav";
        QTest::newRow("killed before, socket left behind") << false << "green3.wav"
                                                           << "green4.wav";
    }
    void laterStartTakesOverOnlyWhenNoPlayerIsLeft() {
        QFETCH(bool, whileWaiting);
        QFETCH(QString, file);
        QFETCH(QString, next);
        QVERIFY(makeTone(media(file)) && makeTone(media(next)));
        QVERIFY(startServingPlayer());
        if (whileWaiting) {
            QCOMPARE(::kill(pid_t(_player->processId()), SIGSTOP), 0);
            _second = startPlayer({file});
            QVERIFY(_second->waitForStarted(5000));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 4000) {
                QCOMPARE(windowCount(), 1);
                QCOMPARE(_second->state(), QProcess::Running);
                QTest::qWait(250);
            }
        }
        _player->kill();
        QVERIFY(_player->waitForFinished(5000));
        if (!whileWaiting) {
            QVERIFY(QFileInfo::exists(FileChannel::socketPath()));
            _second = startPlayer({file});
            QVERIFY(_second->waitForStarted(5000));
        }
        QVERIFY(_x.waitForWindow("Sonavell"));
        QTRY_COMPARE_WITH_TIMEOUT(queuedTimes(media(file)), 1, 15000);
        QCOMPARE(windowCount(), 1);
        QCOMPARE(_second->state(), QProcess::Running);

        auto later = startPlayer({next});
        QVERIFY(later->waitForFinished(20000));
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(queuedTimes(media(next)), 1, 15000);
        QCOMPARE(windowCount(), 1);
        stopPlayer();
    }

    // Eight local connections sending "openFile" for one file under ever
    // longer spellings as fast as they are answered, for 15 s: the player's
    // memory stays put, the file is queued once (while the calls keep
    // coming), other calls are answered during and after, and the refused
    // mebibyte path comes back and goes to the log in a line.
    void openFileFloodStaysBounded() {
        for (const char* name : {"warm.wav", "flood.wav", "during.wav", "after.wav"})
            QVERIFY2(makeTone(media(name)), name);
        const QString log = TestEnv::root() + "/flood-stderr.log";
        QVERIFY(startServingPlayer({"warm.wav"}, log));
        // Playback set up and idle before the baseline is taken.
        QTRY_COMPARE_WITH_TIMEOUT(queuedTimes(media("warm.wav")), 1, 15000);
        QTest::qWait(2000);
        const qint64 pid = _player->processId();
        const qint64 before = residentKb(pid);
        QVERIFY(before > 0);
        constexpr qint64 limitKb = 60 * 1024;

        Flood flood;
        std::vector<std::thread> connections;
        for (int i = 0; i < FileChannel::maxConnections; ++i)
            connections.emplace_back(floodConnection, std::ref(flood),
                                     FileChannel::socketPath().toStdString(), _media.toStdString(),
                                     std::string("flood.wav"), i == 0);
        const auto stopFlood = qScopeGuard([&] {
            flood.stop = true;
            for (auto& t : connections)
                t.join();
        });
        QElapsedTimer clock;
        clock.start();
        qint64 peak = before;
        bool answeredDuring = false, queuedDuring = false;
        while (clock.elapsed() < 15000 && peak - before < limitKb) {
            peak = std::max(peak, residentKb(pid));
            if (!answeredDuring && clock.elapsed() > 5000)
                answeredDuring = FileChannel::send({{QStringLiteral("openFile"), media("during.wav")}}, 5000);
            if (!queuedDuring && clock.elapsed() > 9000)
                queuedDuring = queuedTimes(media("flood.wav")) == 1;
            QTest::qWait(200);
        }
        const qint64 calls = flood.calls;
        QVERIFY2(peak - before < limitKb, qPrintable(QStringLiteral("%1 KiB more after %2 calls in %3 ms")
                                                         .arg(peak - before)
                                                         .arg(calls)
                                                         .arg(clock.elapsed())));
        flood.stop = true;
        qInfo("%lld calls, %lld refused, %lld reconnects, %lld KiB more", calls, qint64(flood.refusals),
              qint64(flood.reconnects), peak - before);
        QVERIFY2(calls > 20000, qPrintable(QString::number(calls)));
        QVERIFY(answeredDuring);
        QVERIFY2(queuedDuring, "nothing was queued while the calls kept coming");
        QVERIFY(flood.refusals > 0);
        QVERIFY2(flood.longestReply < 1024, qPrintable(QString::number(qint64(flood.longestReply))));

        QVERIFY(FileChannel::send({{QStringLiteral("openFile"), media("after.wav")}}, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(queuedTimes(media("after.wav")), 1, 10000);
        QCOMPARE(query("SELECT COUNT(*) FROM queue_entries WHERE track_path LIKE '%flood.wav'"),
                 QStringList{"1"});
        QCOMPARE(queuedTimes(media("flood.wav")), 1);
        QCOMPARE(queuedTimes(media("during.wav")), 1);
        QCOMPARE(_player->state(), QProcess::Running);
        stopPlayer();
        QFile errors(log);
        QVERIFY(errors.open(QIODevice::ReadOnly));
        qsizetype longest = 0;
        while (!errors.atEnd())
            longest = std::max(longest, errors.readLine().size());
        QVERIFY2(longest < 2048, qPrintable(QString::number(longest)));
    }
};

QTEST_GUILESS_MAIN(TestShellE2e)
#include "test_shell_e2e.moc"
