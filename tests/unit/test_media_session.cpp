// The media session seen from the bus: a D-Bus client on its own connection
// presses the buttons and reads what the desktop would show, while fake
// players stand in for the audio players. Runs inside a private session bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <thread>

#include "platform/linux/mpris_media_session.h"
#include "player/media_session_bridge.h"

using platform::MediaPlaybackStatus;
using platform::MediaSessionCommand;
using platform::MediaSessionCommandKind;
using platform::MediaSessionConfig;
using platform::MediaSessionMetadata;

namespace {

// Drives the MPRIS media session end to end. Each test builds a MediaSessionBridge, binds a
// FakePlayer with a config from configFor, and then acts through _client, calling Player methods
// or reading properties. Both kinds of request go through await, so the session can answer on this
// same thread. Commands meant for the player show up in FakePlayer::calls, while those the program
// handles surface as bridge signals caught by QSignalSpy. Bus signals are routed into the public
// slots at the end, which tests connect, clear their lists for, then disconnect. initTestCase must
// run first because it opens _client.
const QString service = QStringLiteral("org.mpris.MediaPlayer2.sonavell");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Records each command as a string in calls so a test can compare the exact sequence. It also
// keeps playing up to date, so a later PlayPause can choose between play and pause. positionUs is
// what the session reads as the current position.
class FakePlayer : public MediaSessionPlayer {
public:
    void mediaSessionPlay() override {
        calls << QStringLiteral("play");
        playing = true;
    }
    void mediaSessionPause() override {
        calls << QStringLiteral("pause");
        playing = false;
    }
    void mediaSessionStop() override {
        calls << QStringLiteral("stop");
        playing = false;
    }
    // Logs the target as received; the rows below expect it in the same unit as positionUs, e.g.
    // "seek 55000000".
    void mediaSessionSeek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    bool mediaSessionIsPlaying() const override { return playing; }
    qint64 mediaSessionPositionUs() const override { return positionUs; }

    QStringList calls;
    bool playing = false;
    qint64 positionUs = 0;
};

// Stands for a platform whose controls call back on a thread of their own.
class ThreadedBackend : public platform::MediaSessionBackend {
public:
    // Claims to be usable and ignores everything published, so only the command path through the
    // stored handler is exercised.
    bool isAvailable() const override { return true; }
    void setCommandHandler(CommandHandler handler) override { this->handler = std::move(handler); }
    void publish(const MediaSessionConfig&) override {}
    void setPlayback(MediaPlaybackStatus, std::chrono::microseconds, bool) override {}
    void clear() override {}
    // Runs the stored handler on a new thread and joins it, so the handler has returned before
    // this does. Work the bridge queues for its own thread runs only once the test's event loop
    // turns, which is why the caller waits with QTRY_COMPARE.
    void pressFromAnotherThread(MediaSessionCommand command) {
        std::thread([this, command] { handler(command); }).join();
    }
    CommandHandler handler;
};

// The artist is derived from the title and the duration defaults to 200 s. The session reports
// that as mpris:length 200000000, and the length bounds Seek and SetPosition in the command table.
MediaSessionConfig configFor(const std::string& title, std::int64_t seconds = 200) {
    MediaSessionConfig config;
    config.metadata.title = title;
    config.metadata.artist = "Artist of " + title;
    config.metadata.album = "Album";
    config.metadata.duration = std::chrono::seconds(seconds);
    return config;
}

// Waits for an asynchronous call: the session answers on this thread, so a
// blocking call would only time out.
QDBusMessage await(const QDBusPendingCall& call) {
    QDBusPendingCall pending = call;
    // Gives up after five seconds and hands back the reply the pending call holds then; callers
    // check the reply's type or content, so a hang shows as a failed comparison rather than a
    // stuck test.
    QDeadlineTimer deadline(5000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pending.reply();
}

} // namespace

// Holds the client connection through which every test talks to the session, plus the lists that
// the bus-signal slots at the bottom fill.
class TestMediaSession : public QObject {
    Q_OBJECT

    QDBusConnection _client = QDBusConnection(QString());

    // Sends a Player method call asynchronously and waits for it; an error reply is returned as
    // the message rather than failing here, so tests compare its type.
    QDBusMessage call(const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, playerIface, method);
        message.setArguments(args);
        return await(_client.asyncCall(message));
    }

    // Reads one property through org.freedesktop.DBus.Properties.Get, defaulting to the Player
    // interface; root properties such as Identity need org.mpris.MediaPlayer2 passed. An error
    // reply or an empty answer yields a null QVariant, whose toString and toBool give an empty
    // string and false.
    QVariant property(const QString& name, const QString& iface = playerIface) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << iface << name;
        const QDBusMessage reply = await(_client.asyncCall(message));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps the value in a D-Bus variant, so it is unwrapped once more before returning.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // Metadata arrives as a D-Bus dict that qdbus_cast turns into a QVariantMap.
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata"))); }

    // The current mpris:trackid as a path string; tests use it to address SetPosition at the
    // playing track and to see that new tags bring a new id.
    QString trackId() {
        return qdbus_cast<QDBusObjectPath>(metadata().value(QStringLiteral("mpris:trackid"))).path();
    }

private slots:
    void initTestCase() {
        // A private session bus must already exist; the client then opens a second, named
        // connection to it so its calls travel the bus like those of another program.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs inside dbus-run-session");
        _client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client"));
        QVERIFY(_client.isConnected());
    }

    // Binding a player publishes the session. After bind the well-known name is on the bus, and
    // the root and Player properties show the identity, the capabilities and the 0.5 to 2.0 rate
    // range. The metadata mirrors configFor("One").
    void registersOnTheSessionBus() {
        MediaSessionBridge bridge;
        QVERIFY(bridge.isAvailable());
        FakePlayer player;
        bridge.bind(&player, configFor("One"));
        QVERIFY(_client.interface()->isServiceRegistered(service).value());
        QCOMPARE(property(QStringLiteral("Identity"), QStringLiteral("org.mpris.MediaPlayer2")).toString(),
                 QStringLiteral("Sonavell"));
        QCOMPARE(property(QStringLiteral("CanControl")).toBool(), true);
        QCOMPARE(property(QStringLiteral("CanGoNext")).toBool(), true);
        QCOMPARE(property(QStringLiteral("CanSeek")).toBool(), true);
        QCOMPARE(property(QStringLiteral("MinimumRate")).toDouble(), 0.5);
        QCOMPARE(property(QStringLiteral("MaximumRate")).toDouble(), 2.0);

        const QVariantMap meta = metadata();
        QCOMPARE(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("One"));
        QCOMPARE(qdbus_cast<QStringList>(meta.value(QStringLiteral("xesam:artist"))),
                 QStringList{"Artist of One"});
        QCOMPARE(meta.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Album"));
        // 200 seconds from configFor, reported in microseconds.
        QCOMPARE(meta.value(QStringLiteral("mpris:length")).toLongLong(), 200'000'000LL);
        // No artwork was given, so no art URL is published.
        QVERIFY(!meta.contains(QStringLiteral("mpris:artUrl")));
    }

    // Each row starts from a player at 40 s of a 200 s track, playing or not as the row says. It
    // lists the player calls expected and the command kind the bridge should emit.
    void commandsReachTheBoundPlayer_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args"); // a null first entry stands for the current track id
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("forwarded"); // MediaSessionCommandKind, or -1 for none

        auto kind = [](MediaSessionCommandKind k) { return static_cast<int>(k); };
        QTest::newRow("PlayPause while paused plays")
            << "PlayPause" << QVariantList{} << false << QStringList{"play"}
            << kind(MediaSessionCommandKind::playPause);
        QTest::newRow("PlayPause while playing pauses")
            << "PlayPause" << QVariantList{} << true << QStringList{"pause"}
            << kind(MediaSessionCommandKind::playPause);
        QTest::newRow("Play") << "Play" << QVariantList{} << false << QStringList{"play"}
                              << kind(MediaSessionCommandKind::play);
        QTest::newRow("Pause") << "Pause" << QVariantList{} << true << QStringList{"pause"}
                               << kind(MediaSessionCommandKind::pause);
        QTest::newRow("Stop") << "Stop" << QVariantList{} << true << QStringList{"stop"}
                              << kind(MediaSessionCommandKind::stop);
        // 40 s + 15 s = 55 s, i.e. 55000000: the offset is added to the player's position.
        QTest::newRow("Seek forward is relative")
            << "Seek" << QVariantList{qlonglong(15'000'000)} << true << QStringList{"seek 55000000"}
            << kind(MediaSessionCommandKind::seek);
        // 40 s − 90 s would be −50 s, so the target is clamped to 0.
        QTest::newRow("Seek back before the start lands on 0")
            << "Seek" << QVariantList{qlonglong(-90'000'000)} << true << QStringList{"seek 0"}
            << kind(MediaSessionCommandKind::seek);
        // 40 s + 500 s = 540 s lies past the 200 s length, so the player is not asked to seek and
        // a next command goes to the program instead.
        QTest::newRow("Seek past the end moves to the next track")
            << "Seek" << QVariantList{qlonglong(500'000'000)} << true << QStringList{}
            << kind(MediaSessionCommandKind::next);
        // 90.5 s lies inside the 200 s length, so the position is passed on unchanged even though
        // the player is paused.
        QTest::newRow("SetPosition on the current track")
            << "SetPosition" << QVariantList{QVariant(), qlonglong(90'500'000)} << false
            << QStringList{"seek 90500000"} << kind(MediaSessionCommandKind::setPosition);
        // An id other than the current track's: the request is dropped, with no command and no
        // player call.
        QTest::newRow("SetPosition for another track is dropped")
            << "SetPosition"
            << QVariantList{QVariant::fromValue(QDBusObjectPath("/com/marrowleaf/sonavell/track/999999")),
                            qlonglong(10'000'000)}
            << false << QStringList{} << -1;
        // 201 s exceeds the 200 s length, so the request is dropped.
        QTest::newRow("SetPosition beyond the end is dropped")
            << "SetPosition" << QVariantList{QVariant(), qlonglong(201'000'000)} << false << QStringList{}
            << -1;
        // Track changes are left to the program: only nextRequested or previousRequested fires,
        // and the player gets no call.
        QTest::newRow("Next only goes to the program")
            << "Next" << QVariantList{} << true << QStringList{} << kind(MediaSessionCommandKind::next);
        QTest::newRow("Previous only goes to the program")
            << "Previous" << QVariantList{} << true << QStringList{}
            << kind(MediaSessionCommandKind::previous);
    }

    void commandsReachTheBoundPlayer() {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(bool, playing);
        QFETCH(QStringList, expected);
        QFETCH(int, forwarded);

        MediaSessionBridge bridge;
        FakePlayer player;
        player.playing = playing;
        player.positionUs = 40'000'000;
        bridge.bind(&player, configFor("Track"));
        // The spies are created after bind, so they count only signals caused by the call below.
        QSignalSpy commands(&bridge, &MediaSessionBridge::commandReceived);
        QSignalSpy next(&bridge, &MediaSessionBridge::nextRequested);
        QSignalSpy previous(&bridge, &MediaSessionBridge::previousRequested);

        // The track id exists only once the bridge is bound, so the data rows carry a null entry
        // that is filled in here.
        if (!args.isEmpty() && args.first().isNull())
            args.first() = QVariant::fromValue(QDBusObjectPath(trackId()));
        const QDBusMessage reply = call(method, args);
        // Every method answers with a plain reply, dropped requests included.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

        if (forwarded >= 0) {
            // The command may be delivered after the reply, so the count is awaited rather than
            // read at once.
            QTRY_COMPARE(commands.count(), 1);
            const auto command = commands.first().first().value<MediaSessionCommand>();
            QCOMPARE(static_cast<int>(command.kind), forwarded);
        } else {
            // Give a wrongly sent command the time to arrive.
            QTest::qWait(50);
            QCOMPARE(commands.count(), 0);
        }
        QCOMPARE(player.calls, expected);
        // The next and previous signals fire only for their own command kinds, so the past-the-end
        // Seek row expects nextRequested once.
        QCOMPARE(next.count(), forwarded == static_cast<int>(MediaSessionCommandKind::next) ? 1 : 0);
        QCOMPARE(previous.count(), forwarded == static_cast<int>(MediaSessionCommandKind::previous) ? 1 : 0);
    }

    void statusAndPositionFollowThePlayer() {
        MediaSessionBridge bridge;
        FakePlayer player;
        bridge.bind(&player, configFor("Track"));
        // The bound player is not playing, so the status starts as Paused.
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

        QVERIFY(_client.connect(service, path, playerIface, QStringLiteral("Seeked"), this,
                                SLOT(onSeeked(qlonglong))));
        // Cleared after connecting, so only Seeked signals from the steps below count.
        _seekedPositions.clear();

        bridge.publishPlayback(&player, MediaPlaybackStatus::playing, 12'000'000);
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // Position keeps advancing while playing. 12 s was published and the read may come up to 2
        // s later, so 12000000 ≤ position < 14000000.
        const qlonglong position = property(QStringLiteral("Position")).toLongLong();
        QVERIFY2(position >= 12'000'000 && position < 14'000'000, qPrintable(QString::number(position)));

        bridge.publishSeeked(&player, 100'000'000);
        // publishSeeked makes the session emit Seeked with the new position, which onSeeked
        // collects.
        QTRY_COMPARE(_seekedPositions, QList<qlonglong>{100'000'000});

        bridge.publishPlayback(&player, MediaPlaybackStatus::paused, 100'250'000);
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        // A paused position stands still.
        QCOMPARE(property(QStringLiteral("Position")).toLongLong(), 100'250'000LL);
        // The second read, 30 ms later, catches any extrapolation that the first read, taken at
        // once, could miss.
        QTest::qWait(30);
        QCOMPARE(property(QStringLiteral("Position")).toLongLong(), 100'250'000LL);

        // Disconnected so Seeked signals from later tests do not reach this slot.
        _client.disconnect(service, path, playerIface, QStringLiteral("Seeked"), this,
                           SLOT(onSeeked(qlonglong)));
    }

    void metadataFollowsReconfigureAndSwap() {
        MediaSessionBridge bridge;
        FakePlayer outgoing;
        FakePlayer incoming;
        QVERIFY(_client.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("PropertiesChanged"), this,
                                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        // From here on, every Metadata change seen on the bus is recorded by onPropertiesChanged.
        _changedTitles.clear();

        bridge.bind(&outgoing, configFor("First"));
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("First"));
        const QString firstTrack = trackId();

        // The same player loads another file and reports its tags.
        MediaSessionMetadata tags = configFor("Second").metadata;
        bridge.publishMetadata(&outgoing, tags);
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Second"));
        // New tags from the same player produce a new track id, not only a new title.
        QVERIFY(trackId() != firstTrack);

        // Crossfade: the outgoing player is taken off, the incoming one bound.
        incoming.playing = true;
        // Release comes first so the incoming player binds onto an empty session; its playing flag
        // makes the status Playing right after bind.
        bridge.release(&outgoing);
        bridge.bind(&incoming, configFor("Third"));
        QCOMPARE(bridge.owner(), &incoming);
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Third"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // PropertiesChanged arrives asynchronously, so the titles are awaited; Second must also
        // have been announced on the way.
        QTRY_VERIFY(_changedTitles.endsWith(QStringLiteral("Third")));
        QVERIFY(_changedTitles.contains(QStringLiteral("Second")));

        // The fading player's late reports change nothing.
        bridge.publishMetadata(&outgoing, configFor("Stale").metadata);
        bridge.publishPlayback(&outgoing, MediaPlaybackStatus::paused, 1);
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Third"));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

        // Buttons now act on the incoming player only.
        QCOMPARE(call(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        // incoming is playing, so PlayPause pauses it, and outgoing records nothing.
        QTRY_COMPARE(incoming.calls, QStringList{"pause"});
        QCOMPARE(outgoing.calls, QStringList{});

        _client.disconnect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }

    void bindingAnotherPlayerTakesTheFirstOff() {
        MediaSessionBridge bridge;
        FakePlayer first;
        FakePlayer second;
        bridge.bind(&first, configFor("A"));
        bridge.bind(&second, configFor("B"));
        // A second bind replaces the owner without a release in between.
        QCOMPARE(bridge.owner(), &second);
        bridge.release(&first); // no longer the owner: nothing happens
        QCOMPARE(bridge.owner(), &second);
        // The metadata shown stays that of the second bind.
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("B"));
    }

    void releaseLeavesAStoppedSessionWithoutButtons() {
        MediaSessionBridge bridge;
        FakePlayer player;
        player.playing = true;
        bridge.bind(&player, configFor("Track"));
        // Releasing the owner clears the session, yet its properties can still be read: Stopped,
        // no controls and no title.
        bridge.release(&player);
        QCOMPARE(bridge.owner(), nullptr);
        QCOMPARE(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QCOMPARE(property(QStringLiteral("CanPlay")).toBool(), false);
        QCOMPARE(property(QStringLiteral("CanGoNext")).toBool(), false);
        QVERIFY(!metadata().contains(QStringLiteral("xesam:title")));

        QSignalSpy commands(&bridge, &MediaSessionBridge::commandReceived);
        // Calls still get a reply, but with no owner nothing is forwarded, not even Next to the
        // program.
        QCOMPARE(call(QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(call(QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
        // Gives a stray command time to arrive before counting.
        QTest::qWait(50);
        QCOMPARE(commands.count(), 0);
        QCOMPARE(player.calls, QStringList{});
    }

    void artworkIsServedFromAPrivateFile() {
        MediaSessionBridge bridge;
        FakePlayer player;
        MediaSessionConfig config = configFor("Covered");
        // The test checks only that these exact bytes reach the cover file.
        config.metadata.artwork = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
        bridge.bind(&player, config);

        // The art URL is a file URL pointing to a .png on local disk that holds the given bytes.
        const QUrl url(metadata().value(QStringLiteral("mpris:artUrl")).toString());
        QVERIFY(url.isLocalFile());
        const QString file = url.toLocalFile();
        QVERIFY(file.endsWith(QStringLiteral(".png")));
        QFile cover(file);
        QVERIFY(cover.open(QIODevice::ReadOnly));
        const QByteArray bytes = cover.readAll();
        QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(config.metadata.artwork.data()),
                                   qsizetype(config.metadata.artwork.size())));
        // The folder holding the cover must have no read or search bits for group or others.
        const QFileInfo folder(QFileInfo(file).absolutePath());
        QCOMPARE(folder.permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup),
                 QFile::Permissions());

        // A file without a cover leaves none behind.
        bridge.publishMetadata(&player, configFor("Bare").metadata);
        // Tags without artwork remove the art URL and delete the file written for the previous
        // cover.
        QVERIFY(!metadata().contains(QStringLiteral("mpris:artUrl")));
        QVERIFY(!QFile::exists(file));
    }

    void withoutABusNothingBreaks() {
        // A connection that can never be made stands for a session without a bus.
        QDBusConnection dead = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=%1/no-such-bus").arg(QDir::tempPath()), QStringLiteral("dead-bus"));
        // No socket exists at that path, so the connection stays unconnected.
        QVERIFY(!dead.isConnected());
        // The backend is given the dead connection directly and must report itself unavailable,
        // and so must the bridge built on it.
        auto backend = std::make_unique<MprisMediaSession>(dead);
        QVERIFY(!backend->isAvailable());
        MediaSessionBridge bridge(std::move(backend));
        QVERIFY(!bridge.isAvailable());
        FakePlayer player;
        MediaSessionConfig config = configFor("Silent");
        config.metadata.artwork = {1, 2, 3};
        QElapsedTimer timer;
        timer.start();
        bridge.bind(&player, config);
        bridge.publishPlayback(&player, MediaPlaybackStatus::playing, 1000);
        bridge.publishSeeked(&player, 2000);
        bridge.publishMetadata(&player, configFor("Still silent").metadata);
        bridge.release(&player);
        // Every publish path, artwork included, must return at once instead of waiting on bus
        // time-outs; one second bounds all five calls.
        QVERIFY(timer.elapsed() < 1000);
        // No command reaches the player either.
        QCOMPARE(player.calls, QStringList{});
        // Removes the named connection from Qt's registry so the name can be used again.
        QDBusConnection::disconnectFromBus(QStringLiteral("dead-bus"));
    }

    void aSecondProcessCannotTakeTheNameOver() {
        MediaSessionBridge first;
        FakePlayer firstPlayer;
        first.bind(&firstPlayer, configFor("Mine"));

        // Another connection stands for another process on the same bus.
        QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-process"));
        QVERIFY(other.isConnected());
        {
            // The second bridge asks for the same well-known name on its own connection; the name
            // is already owned, so it reports itself unavailable.
            MediaSessionBridge second(std::make_unique<MprisMediaSession>(other));
            FakePlayer secondPlayer;
            second.bind(&secondPlayer, configFor("Theirs"));
            QVERIFY(!second.isAvailable());
        }
        // The inner scope has ended, so the second bridge is gone before its connection is
        // dropped.
        QDBusConnection::disconnectFromBus(QStringLiteral("second-process"));

        // The first session is still the one answering, with its own metadata and its own player.
        QVERIFY(first.isAvailable());
        QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Mine"));
        QCOMPARE(call(QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(firstPlayer.calls, QStringList{"play"});
    }

    void commandsFromAnotherThreadAreHandledOnTheBridgesThread() {
        // A raw pointer is kept before ownership moves to the bridge, so the test can still press
        // buttons on the backend.
        auto owned = std::make_unique<ThreadedBackend>();
        ThreadedBackend* backend = owned.get();
        MediaSessionBridge bridge(std::move(owned));
        // Records the thread on which play arrives.
        struct ThreadCheckingPlayer : FakePlayer {
            void mediaSessionPlay() override {
                onThread = QThread::currentThread();
                FakePlayer::mediaSessionPlay();
            }
            QThread* onThread = nullptr;
        } player;
        bridge.bind(&player, configFor("Track"));
        QThread* signalThread = nullptr;
        // A direct connection runs the lambda on the emitting thread, so it records where the
        // bridge emits commandReceived.
        connect(
            &bridge, &MediaSessionBridge::commandReceived, &bridge,
            [&] { signalThread = QThread::currentThread(); }, Qt::DirectConnection);

        // The handler has already run on the foreign thread when this returns; the player call
        // arrives later, once this thread's events are processed.
        backend->pressFromAnotherThread({MediaSessionCommandKind::play, {}});
        QTRY_COMPARE(player.calls, QStringList{"play"});
        // Both the player call and the signal must happen on the test's thread, where the bridge
        // lives.
        QCOMPARE(player.onThread, QThread::currentThread());
        QCOMPARE(signalThread, QThread::currentThread());
    }

public slots:
    // Public slots are not run as tests; these two are connected by SLOT signature to bus signals.
    void onSeeked(qlonglong position) { _seekedPositions << position; }
    // Keeps only Player changes that include Metadata and appends that metadata's title; other
    // interfaces and other properties are ignored.
    void onPropertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&) {
        if (iface != playerIface || !changed.contains(QStringLiteral("Metadata")))
            return;
        const auto meta = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
        _changedTitles << meta.value(QStringLiteral("xesam:title")).toString();
    }

private:
    QList<qlonglong> _seekedPositions;
    QStringList _changedTitles;
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMediaSession)
#include "test_media_session.moc"
