/*
 * Tests FileChannel, the local socket through which a later launch hands file paths to the running
 * player, together with the DesktopShellController that receives those paths. Before each test,
 * init opens a fresh listening channel and wires it to a shell controller with a fake backend, and
 * cleanup tears both down. On the wire, a message is a 4-byte big-endian length followed by a
 * compact JSON object holding "method" and "argument". Each reply is a frame of the same form, and
 * an empty one means success. The tests send broken frames, calls that arrive before a handler
 * exists, and second instances run on worker threads, then check path normalisation and the socket
 * folder's permissions.
 */
#include "shell/desktop_shell_controller.h"
#include "shell/file_channel.h"
#include "fake_shell_backend.h"
#include "state/settings_store.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QTest>
#include <QThread>

#include <atomic>
#include <QtEndian>

namespace {
// Wraps any payload in the channel's length framing without checking it, so rows can carry
// payloads that are not valid calls.
QByteArray frame(const QByteArray& payload) { return FileChannel::encodeFrame(payload); }
// Anything that is not an object is serialised as an array, so only objects and arrays should be
// passed here.
QByteArray json(const QJsonValue& v) {
    return v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
}
// Builds a well-formed request frame, so the rows that use it test argument checking rather than
// parsing.
QByteArray call(const QString& method, const QJsonValue& argument) { return FileChannel::encodeCall(method, argument); }

// Sends raw bytes and reports what came back: "closed" when the player shut
// the connection, "ok" for an empty reply, "error" for a refusal, "none"
// when nothing came back.
QString exchange(const QByteArray& bytes) {
    // The player's channel runs in this same process and thread, so this client has to pump the
    // event loop itself, or nothing would ever answer it.
    QLocalSocket socket;
    socket.connectToServer(FileChannel::socketPath());
    if (!socket.waitForConnected(2000))
        return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // Polls for about 600 ms in 20 ms steps and stops early once a 4-byte length header has
    // arrived or the player has closed the socket.
    while (clock.elapsed() < 600 && socket.state() == QLocalSocket::ConnectedState && reply.size() < 4) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        reply += socket.readAll();
    }
    // Picks up any bytes that arrived together with the close.
    reply += socket.readAll();
    if (reply.size() >= 4) {
        // Only the length header is read: a zero length is a success, and any payload at all
        // counts as a refusal, whatever its text.
        const quint32 length = qFromBigEndian<quint32>(reply.constData());
        return length == 0 ? "ok" : "error";
    }
    // Fewer than 4 bytes came back, so the connection state alone tells whether the player is
    // still waiting for more input or has dropped the client.
    return socket.state() == QLocalSocket::ConnectedState ? "none" : "closed";
}
} // namespace

class TestFileChannel : public QObject {
    Q_OBJECT
    std::unique_ptr<FileChannel> _channel;
    std::shared_ptr<FakeShellBackend> _backend;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<DesktopShellController> _shell;
    // Handed to the shell by pointer in init, so it has to outlive every controller created from
    // it.
    QQuickItem _view;
    QString _song;

private slots:
    // The empty song.wav is the valid target for openFile, since only its existence matters. The
    // music folder serves the row where the target is a directory.
    void initTestCase() {
        _song = TestEnv::root() + "/song.wav";
        QFile f(_song);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QDir().mkpath(TestEnv::root() + "/music");
    }

    // The channel must already be listening when the shell is wired to it, and the test waits for
    // ready() before doing anything.
    void init() {
        _channel = std::make_unique<FileChannel>();
        QVERIFY(_channel->listen());
        _backend = std::make_shared<FakeShellBackend>();
        _state = std::make_unique<AppState>();
        _shell = std::make_unique<DesktopShellController>();
        _shell->setBackend(_backend);
        _shell->setChannel(_channel.get());
        _shell->setAppState(_state.get());
        _shell->setView(&_view);
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        // Discards the backend calls made during start-up, so each test sees only the calls it
        // caused.
        _backend->calls.clear();
    }
    // The shell holds the raw channel pointer it was given in init, so the shell is released
    // first.
    void cleanup() {
        _shell.reset();
        _channel.reset();
    }

    // Each row pairs a byte sequence with its expected answer. Incomplete frames leave the
    // connection open ("none"). Frames that cannot be parsed or are too large close it ("closed").
    // Well-formed calls with bad arguments get a refusal ("error"), while unknown methods and
    // URL-only drops get an empty success ("ok").
    void malformed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("answer");
        const QString song = TestEnv::root() + "/song.wav";
        // Two bytes cannot complete a length header, so the channel keeps waiting for the rest.
        QTest::newRow("shorter than a length") << QByteArray("\0\0", 2) << "none";
        // Keeps the header and part of the payload. The declared length is more than was sent, so
        // the channel waits instead of replying.
        QTest::newRow("payload cut short") << frame(json(QJsonObject{{"method", "openFile"}, {"argument", song}})).left(12)
                                           << "none";
        QTest::newRow("not JSON") << frame("openFile " + song.toUtf8()) << "closed";
        QTest::newRow("JSON but not an object") << frame(json(QJsonArray{"openFile", song})) << "closed";
        QTest::newRow("method is not a string") << frame(json(QJsonObject{{"method", 7}, {"argument", song}}))
                                                << "closed";
        // A header declaring a length above the limit gets the connection closed at once, without
        // the channel waiting for that many bytes.
        QTest::newRow("declared length over the limit") << QByteArray::fromHex("7fffffff") + QByteArray(64, 'x')
                                                        << "closed";
        // A deterministic byte pattern, so this row sends the same bytes on every run.
        QByteArray garbage(10 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("10 MB of garbage") << garbage << "closed";
        QTest::newRow("openFile with a number") << call("openFile", 5) << "error";
        QTest::newRow("openFile with a list") << call("openFile", QJsonArray{song}) << "error";
        // Answered as a success, yet malformed() checks that it adds no path and causes no backend
        // call.
        QTest::newRow("unknown method") << call("playNow", song) << "ok";
        // Refused because the path is relative, even though it resolves to an existing file under
        // the test root.
        QTest::newRow("relative path") << call("openFile", "music/../song.wav") << "error";
        QTest::newRow("http URL") << call("openFile", "http://example.com/a.mp3") << "error";
        // Over the channel a file URI is refused, even one naming the existing song, although
        // normalisePath does convert such URIs given as launch arguments.
        QTest::newRow("file URI") << call("openFile", QUrl::fromLocalFile(song).toString()) << "error";
        QTest::newRow("network share") << call("openFile", "//server/share/a.mp3") << "error";
        QTest::newRow("missing file") << call("openFile", TestEnv::root() + "/missing.wav") << "error";
        QTest::newRow("a folder") << call("openFile", TestEnv::root() + "/music") << "error";
        // A drop is a list whose first two items are numeric coordinates and whose remaining items
        // are path strings, so a text coordinate makes it invalid.
        QTest::newRow("drop with a text coordinate") << call("dropFiles", QJsonArray{"10", 20, song}) << "error";
        QTest::newRow("drop with a number for a path") << call("dropFiles", QJsonArray{10, 20, 30}) << "error";
        QTest::newRow("drop that is not a list") << call("dropFiles", song) << "error";
        // Accepted as a success, but the URL does not become an incoming path.
        QTest::newRow("drop of an URL only") << call("dropFiles", QJsonArray{10, 20, "https://example.com/a.mp3"})
                                            << "ok";
    }
    // Every row must leave no incoming path and no backend call. A valid openFile on a new
    // connection must then still succeed, which shows the bad input did not stop the listener.
    void malformed() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, answer);
        QCOMPARE(exchange(bytes), answer);
        QCOMPARE(_shell->incomingPaths(), QStringList());
        QCOMPARE(_backend->calls, QStringList());
        // The player goes on serving the channel.
        QCOMPARE(exchange(call("openFile", _song)), QString("ok"));
        QCOMPARE(_shell->incomingPaths(), QStringList{_song});
    }

    // The channel has no handler yet, so the calls it reads are held back, and setHandler later
    // delivers them in arrival order.
    void callsBeforeTheHandlerWaitForIt() {
        FileChannel channel;
        _channel.reset(); // free the socket name
        QVERIFY(channel.listen());
        QStringList seen;
        QLocalSocket socket;
        socket.connectToServer(FileChannel::socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(call("openFile", "/first") + call("openFile", "/second"));
        // qWait runs the event loop, so the channel does read both frames in this time; the empty
        // list shows it kept them rather than dropping or dispatching them.
        QTest::qWait(200);
        QVERIFY(seen.isEmpty());
        // Returning an empty optional makes the channel send an empty reply, which means success.
        channel.setHandler([&](const QString&, const QJsonValue& v) {
            seen << v.toString();
            return std::optional<QString>();
        });
        // Checked right after setHandler with no event loop run in between, so the queued calls
        // are delivered inside setHandler itself.
        QCOMPARE(seen, QStringList({"/first", "/second"}));
        QByteArray replies;
        QTRY_VERIFY((replies += socket.readAll()).size() >= 8);
        QCOMPARE(replies, QByteArray(8, '\0')); // two empty replies: success
    }

    void laterStartForwardsItsPaths() {
        // The later start is another process; its blocking client runs on a
        // thread here so that this one can answer.
        std::atomic<int> result{-1};
        // Atomic because the worker thread writes these values and this thread reads them.
        std::atomic<bool> listening{true};
        // claimOrForward blocks its thread, so it runs on a worker. Meanwhile QTRY_VERIFY keeps
        // this thread's event loop turning, which lets _channel accept the path.
        std::unique_ptr<QThread> later(QThread::create([&] {
            FileChannel second;
            result = int(second.claimOrForward({_song}));
            listening = second.isListening();
        }));
        later->start();
        QTRY_VERIFY(later->isFinished());
        QCOMPARE(result.load(), int(FileChannel::Start::forwarded));
        QVERIFY(!listening.load());
        QCOMPARE(_shell->incomingPaths(), QStringList{_song});
    }

    // A player that holds the instance lock but never answers (here: this
    // thread does not run its event loop): the later start waits out its
    // time, does not become a player, and says so.
    void laterStartGivesUpOnAPlayerThatNeverAnswers() {
        std::atomic<int> result{-1};
        std::atomic<bool> listening{true};
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QThread> later(QThread::create([&] {
            FileChannel second;
            // The second argument is the wait limit, 1500 ms here, which the elapsed-time check
            // below expects to be used up in full.
            result = int(second.claimOrForward({_song}, 1500));
            listening = second.isListening();
        }));
        later->start();
        // wait() blocks this thread without processing events, and that is what keeps _channel
        // from ever answering.
        QVERIFY(later->wait(10000));
        QCOMPARE(result.load(), int(FileChannel::Start::busy));
        QVERIFY(!listening.load());
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
        // The player itself still owns the channel.
        QVERIFY(_channel->isListening());
        // A new channel cannot listen while _channel still holds the name.
        QVERIFY(!FileChannel().listen());
    }

    // A player that listens but holds no instance lock (an older build):
    // its socket accepts, so a later start hands over to it and leaves its
    // socket alone.
    void aListenerWithoutTheLockIsHandedOverTo() {
        // Drops the shell and the channel, so that a plain QLocalServer can take the socket name.
        cleanup(); // the lock and the socket go
        QLocalServer older;
        QVERIFY(older.listen(FileChannel::socketPath()));
        QStringList received;
        QByteArray buffer;
        // A minimal server that speaks the frame format: it records the "argument" of each
        // complete frame and answers it with an empty frame.
        connect(&older, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* s = older.nextPendingConnection();
            connect(s, &QLocalSocket::readyRead, this, [&, s] {
                buffer += s->readAll();
                // The loop handles several frames arriving in one read and stops at an incomplete
                // one until more bytes come.
                while (buffer.size() >= 4 &&
                       buffer.size() >= 4 + qFromBigEndian<quint32>(buffer.constData())) {
                    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
                    received << QJsonDocument::fromJson(buffer.mid(4, length))
                                    .object()
                                    .value("argument")
                                    .toString();
                    buffer.remove(0, 4 + length);
                    s->write(QByteArray(4, '\0'));
                }
            });
        });
        std::atomic<int> result{-1};
        std::atomic<bool> listening{true};
        std::unique_ptr<QThread> later(QThread::create([&] {
            FileChannel second;
            result = int(second.claimOrForward({_song}, 5000));
            listening = second.isListening();
        }));
        later->start();
        QTRY_VERIFY(later->isFinished());
        QCOMPARE(result.load(), int(FileChannel::Start::forwarded));
        QVERIFY(!listening.load());
        QCOMPARE(received, QStringList{_song});
        // The handover neither removed nor replaced the old server's socket.
        QVERIFY(older.isListening());
    }

    // cleanSpelling drops "." steps and doubled slashes and keeps a linked folder's own name. A
    // ".." step after a link leads to the link target's parent, not to the folder that holds the
    // link.
    void queuedSpelling_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString r = TestEnv::root() + "/spelling";
        QTest::newRow("already clean") << r + "/a.wav" << r + "/a.wav";
        QTest::newRow("dot steps") << r + "/./././a.wav" << r + "/a.wav";
        QTest::newRow("doubled slashes") << r + "//real//x.wav" << r + "/real/x.wav";
        QTest::newRow("a step back") << r + "/real/../a.wav" << r + "/a.wav";
        QTest::newRow("a linked folder is kept") << r + "/linked/./b.wav" << r + "/linked/b.wav";
        // linked/.. is real/, not the folder the link sits in.
        QTest::newRow("a step back out of a linked folder") << r + "/linked/../x.wav" << r + "/real/x.wav";
    }
    // Rebuilds the tree for each row: real/deep, a link named linked that points at real/deep, and
    // the three empty files the rows refer to.
    void queuedSpelling() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QString r = TestEnv::root() + "/spelling";
        QDir().mkpath(r + "/real/deep");
        QFile::link(r + "/real/deep", r + "/linked");
        for (const QString& f : {r + "/a.wav", r + "/real/x.wav", r + "/real/deep/b.wav"}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Every row's input must pass the acceptance check before its spelling is compared.
        QVERIFY(FileChannel::isAcceptablePath(path));
        QCOMPARE(FileChannel::cleanSpelling(path), expected);
    }

    // Relative arguments are resolved against the current directory and local file URIs are
    // decoded to paths. A URI with a host, and any other URL, is returned unchanged.
    void launchArgumentsAreNormalised_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << "/music/a.wav" << "/music/a.wav";
        QTest::newRow("relative") << "a b.wav" << QDir::current().absoluteFilePath("a b.wav");
        QTest::newRow("file URI") << "file:///music/a%20b.flac" << "/music/a b.flac";
        QTest::newRow("file URI of another host stays a URI") << "file://server/a.wav" << "file://server/a.wav";
        QTest::newRow("http URL stays a URL") << "https://example.com/a.mp3" << "https://example.com/a.mp3";
    }
    void launchArgumentsAreNormalised() {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(FileChannel::normalisePath(argument), expected);
    }

    // Masks the group and other permission bits of the socket's folder; the result must be empty,
    // so only the owner has any access.
    void socketFolderIsPrivate() {
        const QFileInfo folder(QFileInfo(FileChannel::socketPath()).absolutePath());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }
};

QTEST_MAIN(TestFileChannel)
#include "test_file_channel.moc"
