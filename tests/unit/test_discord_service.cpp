// DiscordService against a fake Discord client listening on Unix sockets in a
// temporary runtime folder.

#include "platform/discord_frame.h"
#include "platform/linux/discord_ipc_linux.h"
#include "library/database.h"
#include "desktop/discord_service.h"
#include "library/library_service.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Encodes v as four bytes, least significant first, which is the byte order of the frame header.
// For example, le32(10) gives 0A 00 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Builds a whole frame: the opcode, the payload length, then the payload. For example,
// frameBytes(1, "{}") is 10 bytes: 01 00 00 00, then 02 00 00 00, then the two payload bytes.
QByteArray frameBytes(quint32 op, const QByteArray& payload) {
    return le32(op) + le32(quint32(payload.size())) + payload;
}

// One endpoint of the fake client. It records every frame it receives.
class FakeDiscord : public QObject {
public:
    // Chooses how the fake answers a handshake. ready sends a READY dispatch and silent never
    // answers. hostileLength announces a huge payload but sends only 16 bytes. pingFirst sends an
    // opcode 3 frame, which the tests treat as a ping, before READY.
    enum class Mode { ready, silent, hostileLength, pingFirst };

    FakeDiscord(const QString& path, Mode mode) : _mode(mode) {
        // Deletes any leftover socket file at path so that listen can succeed; a failed listen
        // aborts the whole test run.
        QLocalServer::removeServer(path);
        _server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!_server.listen(path))
            qFatal("fake discord: cannot listen on %s", qPrintable(path));
        connect(&_server, &QLocalServer::newConnection, this, [this] {
            // Takes every pending connection and counts it and reads from it, but only the newest
            // one is kept as the target of send.
            while (QLocalSocket* s = _server.nextPendingConnection()) {
                ++connections;
                _socket = s;
                connect(s, &QLocalSocket::readyRead, this, [this, s] { _read(s); });
                connect(s, &QLocalSocket::disconnected, this, [this] { ++disconnects; });
            }
        });
    }

    // Writes only to the latest connection and flushes at once, so the service sees the bytes
    // promptly. With no connection, or once that socket object has been deleted (the QPointer then
    // reads null), nothing is sent.
    void send(const QByteArray& bytes) {
        if (_socket) {
            _socket->write(bytes);
            _socket->flush();
        }
    }

    // Holds every decoded frame in arrival order. Index 0 is the handshake, so the first command
    // sits at index 1 unless a pong comes before it.
    QList<DiscordFrame::Frame> frames;
    // Holds every byte received, before decoding, so the handshake can be checked byte for byte.
    QByteArray raw;
    int connections = 0;
    int disconnects = 0;

    // Parses only frames whose opcode is DiscordFrame::frame and skips the handshake and any
    // pongs, so index 0 here is the service's first command.
    QList<QJsonObject> commands() const {
        QList<QJsonObject> out;
        for (const auto& f : frames)
            if (f.opcode == DiscordFrame::frame)
                out << QJsonDocument::fromJson(QByteArray::fromStdString(f.payload)).object();
        return out;
    }

private:
    // Feeds the bytes to one decoder that is kept across reads, so a frame split over two
    // readyRead signals is still put back together. Every complete frame is stored, but only
    // handshakes get an answer, and that answer depends on the mode.
    void _read(QLocalSocket* s) {
        const QByteArray bytes = s->readAll();
        raw += bytes;
        _decoder.append(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
        DiscordFrame::Frame f;
        while (_decoder.next(f) == DiscordFrame::Decoder::Status::frame) {
            frames << f;
            if (f.opcode != DiscordFrame::handshake)
                continue;
            const QByteArray ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
            switch (_mode) {
            case Mode::ready:
                send(frameBytes(1, ready));
                break;
            case Mode::silent:
                break;
            case Mode::hostileLength:
                // The header says opcode 1 with a length of 0xFFFFFFF0, but only 16 payload bytes
                // follow, so a reader that waited for the full payload would wait forever.
                send(le32(1) + le32(0xFFFFFFF0u) + QByteArray(16, 'x'));
                break;
            case Mode::pingFirst:
                // Both frames go out in one write, so the service must answer the ping while it
                // still waits for READY. pingsAreAnswered checks that the pong arrives before the
                // first command.
                send(frameBytes(3, "hello") + frameBytes(1, ready));
                break;
            }
        }
    }

    Mode _mode;
    QLocalServer _server;
    QPointer<QLocalSocket> _socket;
    DiscordFrame::Decoder _decoder;
};

// Holds the player state that the service reads through its callbacks: the current playback and a
// table of known tracks keyed by path. A path missing from tracks gets no TrackInfo.
struct Player {
    DiscordService::Playback playback;
    QHash<QString, DiscordService::TrackInfo> tracks;
};

} // namespace

// Each test builds its own FakeDiscord endpoints and DiscordService. The members hold the player
// state and the controls for the artwork callback, and init resets them before each test.
class TestDiscordService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    Player _player;
    int _artLookups = 0;
    QString _artSize;
    // Value the artwork callback returns; an empty optional means no artwork was found.
    std::optional<QString> _artAnswer;
    // When above zero, the artwork callback sleeps this long before it answers, so the answer can
    // arrive after other sends.
    int _artDelayMs = 0;

    // Returns endpoint i inside the temporary folder, for example discord-ipc-0.
    // refusedEndpointFallsThrough shows that the service moves on from 0 to 1.
    QString _endpoint(int i) const { return _dir->path() + QStringLiteral("/discord-ipc-%1").arg(i); }

    // Real delays; tests that do not measure them call _fast().
    std::unique_ptr<DiscordService> _service() {
        auto s = std::make_unique<DiscordService>();
        s->setClientId(QStringLiteral("1234"));
        // The enabled store always reports on and throws away saves.
        s->setEnabledStore([] { return true; }, [](bool) {});
        const QString dir = _dir->path();
        // Points the transport at the temporary folder, never at a real client's runtime folder.
        s->setTransportFactory([dir] { return std::make_unique<DiscordIpcLinux>(dir.toStdString()); });
        // These lambdas read _player at the moment the service calls them. Whatever
        // _player.playback holds when onAudioChanged runs is what the service sees.
        s->setPlaybackSource([this] { return _player.playback; });
        s->setTrackLookup([this](const QString& p) -> std::optional<DiscordService::TrackInfo> {
            if (!_player.tracks.contains(p))
                return std::nullopt;
            return _player.tracks.value(p);
        });
        s->setArtworkLookup([this](const QString&, const QString&, const QString&,
                                   const QString& size) -> QCoro::Task<std::optional<QString>> {
            // Counts the lookup and records the size before any sleep, so _artLookups also
            // includes lookups that are still sleeping.
            ++_artLookups;
            _artSize = size;
            if (_artDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(_artDelayMs));
            // _artAnswer is read after the sleep, so the service gets the value it holds when the
            // delay ends.
            std::optional<QString> answer = _artAnswer;
            co_return answer;
        });
        return s;
    }

    // Resend and seek delays in ms used by _fast, short enough that a test can wait through both.
    // Tests that use _service keep the real delays, as seekForwardSendsOnceAfterOneSecond
    // measures.
    static constexpr int fastResend = 300;
    static constexpr int fastSeek = 100;
    std::unique_ptr<DiscordService> _fast() {
        auto s = _service();
        s->setDelays(fastResend, fastSeek);
        return s;
    }

    // Sets playing, path and position together, then notifies the service.
    void _play(DiscordService& s, const QString& path, double pos) {
        _player.playback = {true, path, pos};
        s.onAudioChanged();
    }

private slots:
    // Runs before each test. A new temporary folder means no socket is left over from an earlier
    // test. b.flac has no artist or album, which is why sending it never starts an artwork lookup.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        _player = {};
        _player.tracks.insert(
            QStringLiteral("/m/a.flac"),
            {QStringLiteral("Song A"), QStringLiteral("Artist A"), QStringLiteral("Album A")});
        _player.tracks.insert(QStringLiteral("/m/b.flac"), {QStringLiteral("Song B"), QString(), QString()});
        _artLookups = 0;
        _artSize.clear();
        _artAnswer.reset();
        _artDelayMs = 0;
    }

    void handshakeIsExactBytes() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_VERIFY(s->connected());
        const QByteArray payload = R"({"v":1,"client_id":"1234"})";
        // 8 header bytes plus the 26-byte payload: the first 34 bytes received must be exactly an
        // opcode 0 frame that carries this payload.
        QCOMPARE(fake.raw.left(8 + payload.size()), frameBytes(0, payload));
    }

    void setActivityTextAndNonceSequence() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 5);
        // A position of 5 s means the track started 5 s before now. The check below allows 1 s for
        // the clock to tick between here and the send.
        const qint64 expectedStart = QDateTime::currentSecsSinceEpoch() - 5;
        QTRY_COMPARE(fake.commands().size(), 1);

        // Reads the first command from frames.at(1) as raw bytes and compares it byte for byte, so
        // key order and number formatting are fixed too, which reparsing through commands() would
        // not show.
        const QByteArray first = QByteArray::fromStdString(fake.frames.at(1).payload);
        const qint64 start = QJsonDocument::fromJson(first)
                                 .object()["args"]
                                 .toObject()["activity"]
                                 .toObject()["timestamps"]
                                 .toObject()["start"]
                                 .toInteger();
        QVERIFY(qAbs(start - expectedStart) <= 1);
        const QByteArray expected =
            "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" +
            QByteArray::number(QCoreApplication::applicationPid()) +
            ",\"activity\":{\"type\":2,\"details\":\"Sonavell - Song B\",\"status_display_type\":2,"
            "\"timestamps\":{\"start\":" +
            QByteArray::number(start) + "},\"assets\":{\"large_image\":\"logo\"}}},\"nonce\":\"1\"}";
        QCOMPARE(first, expected);

        // The same track 3 s later, once.
        QTest::qWait(2500);
        // At 2.5 s the resend has not happened yet, and it must arrive within the next 1.5 s. So
        // there is exactly one resend, between 2.5 and 4 s after the first send.
        QCOMPARE(fake.commands().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands().size(), 2, 1500);
        QCOMPARE(fake.commands().at(1)["nonce"].toString(), QStringLiteral("2"));

        _player.playback.playing = false;
        s->onAudioChanged();
        // Pausing sends a third command that keeps the activity key but sets it to null, and the
        // nonce keeps counting up.
        QTRY_COMPARE(fake.commands().size(), 3);
        const QJsonObject clear = fake.commands().at(2);
        QCOMPARE(clear["nonce"].toString(), QStringLiteral("3"));
        QVERIFY(clear["args"].toObject().contains(QStringLiteral("activity")));
        QVERIFY(clear["args"].toObject()["activity"].isNull());
        QVERIFY(s->connected());  // pausing keeps the pipe
        QCOMPARE(_artLookups, 0); // no artist: no lookup
    }

    void truncation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // U+2026 is the single-unit ellipsis appended after a cut.
        const QString e = QString(QChar(0x2026));
        QTest::newRow("short") << QStringLiteral("abc") << QStringLiteral("abc");
        // The cap is 128 UTF-16 units. A 128-unit string stays whole, while a 129-unit one keeps
        // 127 units and adds the ellipsis, for 128 in all.
        QTest::newRow("exactly 128") << QString(128, 'x') << QString(128, 'x');
        QTest::newRow("129") << QString(129, 'x') << QString(127, 'x') + e;
        // U+1F3B5 as a surrogate pair on units 126 and 127: the pair goes.
        QTest::newRow("pair on the cut")
            << QString(126, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xB5") + QString(10, 'y')
            << QString(126, 'x') + e;
        // Here the pair sits on units 125 and 126, inside the 127 that are kept, so it survives
        // and the result is 128 units.
        QTest::newRow("pair before the cut")
            << QString(125, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xB5") + QString(10, 'y')
            << QString(125, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xB5") + e;
    }
    void truncation() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DiscordService::truncated(text), expected);
    }

    void longTitleArtistAndAlbumAreCut() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        _artAnswer = QStringLiteral("https://art.example/a.jpg");
        // "Sonavell - " adds 11 units, so details starts at 211 units and is cut to 127 plus the
        // ellipsis. The 300-unit artist and album feed state and large_text, which are also cut to
        // 128.
        const QString title(200, QLatin1Char('t'));
        _player.tracks.insert(QStringLiteral("/m/long.flac"), {title, QString(300, 'a'), QString(300, 'l')});
        auto s = _service();
        _play(*s, QStringLiteral("/m/long.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        QCOMPARE(_artLookups, 1);
        QCOMPARE(_artSize, QStringLiteral("256x256"));
        const QJsonObject act = fake.commands().at(0)["args"].toObject()["activity"].toObject();
        const QString details = act["details"].toString();
        QCOMPARE(details.size(), 128);
        QCOMPARE(details, (QStringLiteral("Sonavell - ") + title).left(127) + QChar(0x2026));
        QCOMPARE(act["state"].toString().size(), 128);
        // When artwork is found, its URL takes large_image and the logo moves to small_image.
        const QJsonObject assets = act["assets"].toObject();
        QCOMPARE(assets["large_image"].toString(), *_artAnswer);
        QCOMPARE(assets["large_text"].toString().size(), 128);
        QCOMPARE(assets["small_image"].toString(), QStringLiteral("logo"));
        QCOMPARE(assets["small_text"].toString(), QStringLiteral("Sonavell"));
    }

    void artworkKnownAtOnceIsSentOnce() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        _artAnswer = QStringLiteral("https://art.example/a.jpg");
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        _play(*s, QStringLiteral("/m/a.flac"), 0); // connected: sent at once
        // 300 ms is well below the real resend delay, so a second command can only be the track
        // change. It already carries the artwork because the lookup answered without sleeping.
        QTest::qWait(300);
        QCOMPARE(fake.commands().size(), 2);
        QCOMPARE(fake.commands()
                     .at(1)["args"]
                     .toObject()["activity"]
                     .toObject()["assets"]
                     .toObject()["large_image"]
                     .toString(),
                 *_artAnswer);
    }

    void lateArtworkIsSentOnceItArrives() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        _artAnswer = QStringLiteral("https://art.example/a.jpg");
        // This gives 500 ms with fast delays. Command 0 at the track change and command 1 at the
        // 300 ms resend both still show the logo; command 2 goes out when the lookup answers.
        _artDelayMs = fastResend + 200; // after the resend
        auto s = _fast();
        _play(*s, QStringLiteral("/m/a.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 3);
        auto largeImage = [&](int i) {
            return fake.commands()
                .at(i)["args"]
                .toObject()["activity"]
                .toObject()["assets"]
                .toObject()["large_image"]
                .toString();
        };
        QCOMPARE(largeImage(0), QStringLiteral("logo"));
        QCOMPARE(largeImage(1), QStringLiteral("logo"));
        QCOMPARE(largeImage(2), *_artAnswer);
        // Looked up once per path for the run, even across pauses.
        _player.playback.playing = false;
        s->onAudioChanged();
        _play(*s, QStringLiteral("/m/a.flac"), 0);
        // The pause sends command 3, a clear. Command 4 resumes a.flac with the artwork remembered
        // from before.
        QTRY_COMPARE(fake.commands().size(), 5);
        QCOMPARE(largeImage(4), *_artAnswer);
        QCOMPARE(_artLookups, 1);
    }

    void tracksComeFromTheLibrary() {
        const QString file = TestEnv::root() + QStringLiteral("/presence.sqlite");
        {
            AppDatabase db(file);
            TrackTags tags;
            tags.title = QStringLiteral("Library Title");
            tags.artist = QStringLiteral("Library Artist");
            db.insertTrack(QStringLiteral("/lib/x.flac"), false, false, tags);
        }
        AppDatabase db(file);
        LibraryService library(&db);
        // The library loads in the background, and the test waits up to 10 s for it.
        QTRY_VERIFY_WITH_TIMEOUT(library.isLoaded(), 10000);
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        // With the library attached, /lib/x.flac gets its title and artist from the database; it
        // is not in _player.tracks.
        s->attachLibrary(&library);
        _play(*s, QStringLiteral("/lib/x.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        const QJsonObject act = fake.commands().at(0)["args"].toObject()["activity"].toObject();
        QCOMPARE(act["details"].toString(), QStringLiteral("Sonavell - Library Title"));
        QCOMPARE(act["state"].toString(), QStringLiteral("Library Artist"));
        _play(*s, QStringLiteral("/elsewhere/y.flac"), 0); // not in the library
        QTRY_COMPARE(fake.commands().size(), 2);
        const QJsonObject other = fake.commands().at(1)["args"].toObject()["activity"].toObject();
        // A path the library does not know falls back to its file name and has no artist, so no
        // state key is sent.
        QCOMPARE(other["details"].toString(), QStringLiteral("Sonavell - y.flac"));
        QVERIFY(!other.contains(QStringLiteral("state")));
    }

    void titleFallsBackToFileName() {
        // The Windows-style path is also split on its separators and yields its last part. The
        // second call shows that a TrackInfo with an empty title falls back to the file name, even
        // when it has an artist.
        QCOMPARE(DiscordService::titleForPath(QStringLiteral("C:\\Music\\x\\Tune.mp3"), std::nullopt),
                 QStringLiteral("Tune.mp3"));
        QCOMPARE(DiscordService::titleForPath(
                     QStringLiteral("/m/Tune.mp3"),
                     DiscordService::TrackInfo{QString(), QStringLiteral("A"), QString()}),
                 QStringLiteral("Tune.mp3"));
    }

    void seekForwardSendsOnceAfterOneSecond() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 10);
        QTRY_COMPARE(fake.commands().size(), 1);
        auto startOf = [&](int i) {
            return fake.commands()
                .at(i)["args"]
                .toObject()["activity"]
                .toObject()["timestamps"]
                .toObject()["start"]
                .toInteger();
        };
        const qint64 before = startOf(0);
        // Normal position updates cause no traffic.
        _play(*s, QStringLiteral("/m/b.flac"), 11);
        QElapsedTimer t;
        t.start();
        // The 29 s jump counts as a seek. The send waits for the real seek delay, hence the 900 ms
        // floor, and the start timestamp moves about 30 s earlier (40 minus the first position of
        // 10).
        _play(*s, QStringLiteral("/m/b.flac"), 40);
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands().size(), 2, 2000);
        QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
        QVERIFY(qAbs(before - startOf(1) - 30) <= 1);
        // The seek replaced the pending 3-s resend.
        QTest::qWait(2500);
        // Waiting past the point where the first send's resend would have gone out shows that the
        // resend was cancelled.
        QCOMPARE(fake.commands().size(), 2);
    }

    void quickTrackChangesCancelTheFirstResend() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _fast();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        // long.flac is not in the track table, so its title is the file name, which the loop below
        // matches by suffix.
        _play(*s, QStringLiteral("/m/long.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 2);
        // Within two fast resend delays only the resend for long.flac arrives; the resend
        // scheduled for b.flac was dropped by the change.
        QTest::qWait(2 * fastResend);
        QCOMPARE(fake.commands().size(), 3);
        for (int i = 1; i < 3; ++i)
            QVERIFY(fake.commands()
                        .at(i)["args"]
                        .toObject()["activity"]
                        .toObject()["details"]
                        .toString()
                        .endsWith(QStringLiteral("long.flac")));
    }

    void refusedEndpointFallsThrough_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("stale socket") << QStringLiteral("stale");
        QTest::newRow("regular file") << QStringLiteral("file");
        QTest::newRow("link to another socket") << QStringLiteral("link");
        QTest::newRow("closes at once") << QStringLiteral("closer");
    }
    void refusedEndpointFallsThrough() {
        QFETCH(QString, kind);
        std::unique_ptr<FakeDiscord> decoy;
        if (kind == QLatin1String("stale")) {
            // A socket nobody listens on any more: connect is refused.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // bind creates the socket file, but nothing ever listens on it. After close the file
            // stays, so a connect to it is refused.
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(_endpoint(0));
            // Copies the path together with its terminating NUL, hence the + 1.
            memcpy(addr.sun_path, p.constData(), size_t(p.size()) + 1);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        } else if (kind == QLatin1String("file")) {
            QFile f(_endpoint(0));
            // Opening for writing is enough to leave an ordinary file at endpoint 0.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("link")) {
            const QString other = _dir->path() + QStringLiteral("/elsewhere");
            decoy = std::make_unique<FakeDiscord>(other, FakeDiscord::Mode::ready);
            // Endpoint 0 becomes a symlink to a live fake. The decoy must see no connection, which
            // shows the service does not connect through the link.
            QVERIFY(QFile::link(other, _endpoint(0)));
        }
        // Answers the handshake with a close frame.
        QLocalServer closer;
        if (kind == QLatin1String("closer")) {
            QVERIFY(closer.listen(_endpoint(0)));
            connect(&closer, &QLocalServer::newConnection, &closer, [&closer] {
                QLocalSocket* c = closer.nextPendingConnection();
                // Answers each new connection with an opcode 2 frame carrying an error payload
                // instead of READY.
                c->write(frameBytes(2, R"({"code":4000,"message":"no"})"));
                c->flush();
            });
        }
        FakeDiscord fake(_endpoint(1), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        // In every row the service ends up on endpoint 1 with exactly one connection there, after
        // endpoint 0 failed.
        QTRY_COMPARE(fake.commands().size(), 1);
        QCOMPARE(fake.connections, 1);
        if (decoy)
            QCOMPARE(decoy->connections, 0);
    }

    void pingsAreAnswered() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::pingFirst);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        // frames.at(0) is the handshake. The pong at index 1 echoes the ping payload and arrives
        // ahead of the first command.
        QCOMPARE(fake.frames.at(1).opcode, quint32(DiscordFrame::pong));
        QCOMPARE(fake.frames.at(1).payload, std::string("hello"));

        // A ping while paused is answered at the next send, before it.
        _player.playback.playing = false;
        s->onAudioChanged();
        QTRY_COMPARE(fake.commands().size(), 2);
        // Sent while paused, when the service has nothing to send, so the service only reads it at
        // its next send.
        fake.send(frameBytes(3, "idle"));
        QTest::qWait(100);
        // before points at the first frame the next send produces. That frame must be the pong
        // echoing "idle", followed by the command.
        const qsizetype before = fake.frames.size();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 3);
        QCOMPARE(fake.frames.at(before).opcode, quint32(DiscordFrame::pong));
        QCOMPARE(fake.frames.at(before).payload, std::string("idle"));
        QCOMPARE(fake.frames.at(before + 1).opcode, quint32(DiscordFrame::frame));
    }

    void errorEventsKeepTheConnection() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        // An ERROR event answering SET_ACTIVITY, sent while the connection is open.
        fake.send(frameBytes(1, R"({"cmd":"SET_ACTIVITY","evt":"ERROR","data":{"code":4000}})"));
        QTest::qWait(100);
        // The log line is expected from the next play, which reads the pending event before it
        // sends. Afterwards the connection must stay up and the command must still go out.
        QTest::ignoreMessage(QtDebugMsg, R"([discord] command error: {"code":4000})");
        _play(*s, QStringLiteral("/m/long.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 2);
        QVERIFY(s->connected());
    }

    void hostileFramesCloseTheConnection() {
        // During the handshake: the announced length is never buffered.
        {
            // The READY reply carries the huge length. The disconnect must come within 1 s, so the
            // service does not wait for payload bytes that never arrive.
            FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::hostileLength);
            auto s = _service();
            QElapsedTimer t;
            t.start();
            _play(*s, QStringLiteral("/m/b.flac"), 0);
            QTRY_COMPARE_WITH_TIMEOUT(fake.disconnects, 1, 1000);
            QVERIFY(t.elapsed() < 1000);
            QVERIFY(!s->connected());
            QCOMPARE(fake.commands().size(), 0);
        }
        // On an open connection: the next drain drops it.
        QFile::remove(_endpoint(0));
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        // The same huge-length header, now sent after the first command. Nothing reads it until
        // the service next sends.
        fake.send(le32(1) + le32(0xFFFFFFF0u) + QByteArray(64, 'x'));
        QTest::qWait(100);
        _player.playback.playing = false;
        // The pause would send a clear, but the read that comes before the write finds the
        // malformed frame and closes the connection, so no second command arrives.
        s->onAudioChanged();
        QTRY_COMPARE(fake.disconnects, 1);
        QVERIFY(!s->connected());
        QCOMPARE(fake.commands().size(), 1);
    }

    void silentPeerIsDroppedWithinTheBudget() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::silent);
        auto s = _service();
        // Counts 20 ms ticks while the service waits on the silent peer. Seeing at least half the
        // ticks the elapsed time allows shows the event loop was never blocked.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer t;
        t.start();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(fake.disconnects, 1, DiscordService::handshakeTimeoutMs + 1500);
        const qint64 took = t.elapsed();
        // The drop may come at most 100 ms earlier than handshakeTimeoutMs.
        QVERIFY2(took >= DiscordService::handshakeTimeoutMs - 100, qPrintable(QString::number(took)));
        // The event loop kept running the whole time.
        QVERIFY2(ticks >= took / 20 / 2,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QVERIFY(!s->connected());
    }

    // Connects that failed while no client ran hold nothing back: the first
    // trigger after the client is back (a track change sends at once, a seek
    // after its delay) connects and sends, well before the resend after a
    // track change could.
    void firstTriggerAfterTheClientReturnsConnects_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("position");
        QTest::newRow("track change") << QStringLiteral("/m/a.flac") << 0.0;
        QTest::newRow("seek") << QStringLiteral("/m/b.flac") << 30.0;
    }
    void firstTriggerAfterTheClientReturnsConnects() {
        QFETCH(QString, path);
        QFETCH(double, position);
        // No fake is listening yet, so every connect attempt below fails.
        auto s = _service();
        // Two attempts a second apart, both failing: nobody listens.
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTest::qWait(1050);
        _play(*s, QStringLiteral("/m/long.flac"), 0);
        QTest::qWait(100);
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTest::qWait(100);
        QVERIFY(!s->connected());
        QCOMPARE(_artLookups, 0); // not while disconnected

        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        // Gives the service time in which it could reconnect by itself; connections being 1 below
        // shows it made no attempt before the trigger.
        QTest::qWait(500);
        QElapsedTimer sinceTrigger;
        sinceTrigger.start();
        // In the seek row, b.flac jumping from 0 to 30 counts as a seek; the track row switches to
        // a.flac.
        _play(*s, path, position);
        // The timeout covers the seek delay. The send must still beat resendDelayMs, so it did not
        // wait for a resend.
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands().size(), 1, DiscordService::seekDelayMs + 1000);
        QVERIFY2(sinceTrigger.elapsed() < DiscordService::resendDelayMs,
                 qPrintable(QString::number(sinceTrigger.elapsed())));
        QCOMPARE(fake.connections, 1);
        const QJsonObject activity = fake.commands().at(0)["args"].toObject()["activity"].toObject();
        QCOMPARE(activity["details"].toString(),
                 QStringLiteral("Sonavell - ") + _player.tracks.value(path).title);
        const qint64 start = activity["timestamps"].toObject()["start"].toInteger();
        // The start timestamp should be now minus the position, with 2 s of slack.
        QVERIFY(qAbs(start - (QDateTime::currentSecsSinceEpoch() - qint64(position))) <= 2);
        // The artwork lookup starts only once connected.
        QTRY_COMPARE(_artLookups, path == QStringLiteral("/m/a.flac") ? 1 : 0);
    }

    void nonceGrowsAcrossReconnects() {
        auto fake = std::make_unique<FakeDiscord>(_endpoint(0), FakeDiscord::Mode::ready);
        auto s = _service();
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake->commands().size(), 1);
        // Destroying the fake closes the pipe the service is holding.
        fake.reset(); // the client goes away
        fake = std::make_unique<FakeDiscord>(_endpoint(0), FakeDiscord::Mode::ready);
        _play(*s, QStringLiteral("/m/long.flac"), 0); // the write fails: "reconnecting"
        _play(*s, QStringLiteral("/m/long.flac"), 0); // counts as a change and reconnects
        QTRY_COMPARE(fake->commands().size(), 1);
        // The write that found the pipe gone built no command.
        QCOMPARE(fake->commands().at(0)["nonce"].toString(), QStringLiteral("2"));
    }

    void switchingOffClearsAndStaysQuiet() {
        FakeDiscord fake(_endpoint(0), FakeDiscord::Mode::ready);
        bool saved = true;
        auto s = _fast();
        // Replaces the store so that saves land in saved.
        s->setEnabledStore([] { return true; }, [&](bool v) { saved = v; });
        _play(*s, QStringLiteral("/m/b.flac"), 0);
        QTRY_COMPARE(fake.commands().size(), 1);
        QSignalSpy spy(s.get(), &DiscordService::enabledChanged);
        // Turning off saves false, emits enabledChanged once, and sends a clear whose activity is
        // null.
        s->setEnabled(false);
        QCOMPARE(saved, false);
        QCOMPARE(spy.size(), 1);
        QTRY_COMPARE(fake.commands().size(), 2);
        QVERIFY(fake.commands().at(1)["args"].toObject()["activity"].isNull());
        // While off, a track change and its whole resend window pass with no command sent.
        _play(*s, QStringLiteral("/m/long.flac"), 0);
        QTest::qWait(2 * fastResend);
        QCOMPARE(fake.commands().size(), 2);
        // Turning back on sends the current track again.
        s->setEnabled(true);
        QTRY_COMPARE(fake.commands().size(), 3);
    }

    void decoderRejectsBadFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        using S = DiscordFrame::Decoder::Status;
        // Three bytes are fewer than the 8-byte header.
        QTest::newRow("header only") << le32(1).left(3) << int(S::needMore);
        // The header announces 10 bytes but only 3 follow.
        QTest::newRow("partial payload") << (le32(1) + le32(10) + "abc") << int(S::needMore);
        QTest::newRow("whole") << frameBytes(1, "{}") << int(S::frame);
        QTest::newRow("length over cap")
            << (le32(1) + le32(DiscordFrame::maxPayload + 1)) << int(S::malformed);
        QTest::newRow("unknown opcode") << frameBytes(9, "{}") << int(S::malformed);
        QTest::newRow("not UTF-8") << frameBytes(1, "\xC3\x28") << int(S::malformed);
        QTest::newRow("encoded surrogate") << frameBytes(1, "\xED\xA0\x80") << int(S::malformed);
    }
    void decoderRejectsBadFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        DiscordFrame::Decoder d;
        // Each row gets a new decoder fed all its bytes at once, and only the first result of next
        // is checked.
        d.append(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
        DiscordFrame::Frame f;
        QCOMPARE(int(d.next(f)), status);
    }
};

// Runs the tests on a QCoreApplication, so no GUI is needed. The .moc include below supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDiscordService)
#include "test_discord_service.moc"
