/*
 * Shows the playing track as a Discord activity over Discord's local IPC pipe. onAudioChanged,
 * driven by the audio service, hands a new or seeked track to _updatePresence or clears the
 * activity. _sendPresence connects on demand through _ensureConnected, which runs _handshake on a
 * worker thread. It then fetches track data, starts an album-art lookup and writes a SET_ACTIVITY
 * frame. Incoming bytes collect in _rxBuffer and are read without blocking by _drain before each
 * write; pings are answered and ERROR events logged. A failed write or a malformed or close frame
 * calls _closePipe, and the next trigger connects again.
 */
#include "desktop/discord_service.h"

#include "utils/async.h"
#include "utils/media_files.h"
#include "playback/audio_service.h"
#include "library/library_service.h"
#include "state/persistence_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <cmath>
#include <utility>

namespace {
// The player's own application registered with Discord; its art asset
// "logo" belongs to it.
const QString defaultClientId = QStringLiteral("1318457309144190976");
// Size of the stack buffer for each pipe read, both during the handshake and in _drain.
constexpr int chunkSize = 4096;
// The handshake gives up on an endpoint after this many decoded frames without a JSON-object
// reply; answered pings count toward the limit.
constexpr int maxHandshakeFrames = 5;

void logLine(const QString& text) {
    qDebug().noquote() << QStringLiteral("[discord] ") + text;
}
} // namespace

// The single-shot timer performs the delayed sends that _updatePresence schedules. The enabled
// flag is loaded from and saved to persistence unless setEnabledStore replaces both functions.
DiscordService::DiscordService(QObject* parent) : QObject(parent), _clientId(defaultClientId) {
    _updateTimer.setSingleShot(true);
    connect(&_updateTimer, &QTimer::timeout, this,
            [this] { fireAndForget(_sendPresence(), QStringLiteral("DiscordService.send")); });
    _loadEnabled = [] { return PersistenceService().loadDiscordPresenceEnabled(); };
    _saveEnabled = [](bool flag) { PersistenceService().saveDiscordPresenceEnabled(flag); };
}

DiscordService::~DiscordService() {
    dispose();
}

void DiscordService::setEnabledStore(std::function<bool()> load, std::function<void(bool)> save) {
    _loadEnabled = std::move(load);
    _saveEnabled = std::move(save);
}

// The QPointer makes the lookup answer nothing once the library is deleted. Absent title, artist
// or album fields become empty strings.
void DiscordService::attachLibrary(LibraryService* library) {
    QPointer<LibraryService> lib(library);
    _trackLookup = [lib](const QString& path) -> std::optional<TrackInfo> {
        if (!lib)
            return std::nullopt;
        const std::optional<Track> track = lib->trackForPath(path);
        if (!track)
            return std::nullopt;
        return TrackInfo{track->title.value_or(QString()), track->artist.value_or(QString()),
                         track->album.value_or(QString())};
    };
}

// Position is divided by 1e6, so 90,000,000 becomes 90 seconds. The old connection is cut first,
// so calling init again does not deliver changes twice.
QCoro::Task<> DiscordService::init(AudioService* audio, LibraryService* library) {
    QPointer<AudioService> engine(audio);
    _playback = [engine] {
        Playback pb;
        if (engine) {
            pb.playing = engine->state() == Sonavell::AudioPlayerState::playing;
            pb.path = engine->currentPathText();
            pb.positionSeconds = double(engine->position()) / 1e6;
        }
        return pb;
    };
    attachLibrary(library);
    disconnect(_audioConnection);
    if (audio)
        _audioConnection = connect(audio, &AudioService::changed, this, &DiscordService::onAudioChanged);
    co_await init();
}

// The flag defaults to true when no loader is set. Both signals are emitted even when the value
// did not change.
QCoro::Task<> DiscordService::init() {
    _enabled = _loadEnabled ? _loadEnabled() : true;
    if (_enabled)
        onAudioChanged();
    emit enabledChanged();
    emit changed();
    co_return;
}

// The flag is saved before it is applied. After dispose the call does nothing, so nothing is
// written to a closed pipe.
void DiscordService::setEnabled(bool flag) {
    if (_disposed)
        return;
    _enabled = flag;
    if (_saveEnabled)
        _saveEnabled(flag);
    if (flag)
        onAudioChanged();
    else
        _clearPresence();
    emit enabledChanged();
    emit changed();
}

// Safe to call twice. _disposed is set before the final write, so a pending timer or an awaited
// send that resumes later returns at once. The frame sent is the same clearing command that
// _clearPresence uses.
void DiscordService::dispose() {
    if (_disposed)
        return;
    _updateTimer.stop();
    _disposed = true;
    disconnect(_audioConnection);
    if (_connected) {
        _writeFrame(DiscordFrame::frame, _command(OrderedJson()));
        _closePipe();
    }
}

// Whether the audio is playing alone decides between showing and clearing; a paused track clears
// the activity.
void DiscordService::onAudioChanged() {
    if (_disposed || !_enabled)
        return;
    if (_snapshot().playing)
        _updatePresence();
    else
        _clearPresence();
}

qint64 DiscordService::_nowSeconds() const {
    return QDateTime::currentSecsSinceEpoch();
}

// Only a new track or a seek leads to a send. The drift is now minus stored start minus position:
// with a start of 1000, a clock of 1130 and a position of 125 the drift is 5 seconds, and only
// drift beyond jumpToleranceSeconds counts. A new track is sent at once and sent again when the
// resend timer fires. A seek only restarts the timer, so a run of seeks ends in a single send
// after _seekDelayMs. An empty path changes nothing.
void DiscordService::_updatePresence() {
    const Playback pb = _snapshot();
    if (pb.path.isEmpty())
        return;
    const qint64 now = _nowSeconds();
    const qint64 pos = qint64(std::floor(std::max(0.0, pb.positionSeconds)));
    const bool trackChanged = !_presentedPath || *_presentedPath != pb.path;
    const bool jumped =
        !trackChanged && _startSeconds && std::llabs(now - *_startSeconds - pos) > jumpToleranceSeconds;
    if (!trackChanged && !jumped)
        return;
    _presentedPath = pb.path;
    _startSeconds = now - pos;
    _updateTimer.stop();
    if (trackChanged) {
        fireAndForget(_sendPresence(), QStringLiteral("DiscordService.send"));
        _updateTimer.start(_resendDelayMs);
    } else {
        _updateTimer.start(_seekDelayMs);
    }
}

// Limits text to maxTextUnits UTF-16 units including the ellipsis: maxTextUnits - 1 units are
// kept, and one fewer when the last kept unit is a high surrogate, so a surrogate pair is never
// split.
QString DiscordService::truncated(const QString& text) {
    if (text.size() <= maxTextUnits)
        return text;
    qsizetype keep = maxTextUnits - 1;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString DiscordService::detailsText(const QString& title) {
    return truncated(QStringLiteral("Sonavell - ") + title);
}

// A track with no title, or no library entry, falls back to the file's base name.
QString DiscordService::titleForPath(const QString& path, const std::optional<TrackInfo>& track) {
    if (track && !track->title.isEmpty())
        return track->title;
    return MediaFiles::baseName(path);
}

// With art, the album art becomes the large image, the album its hover text and the logo the small
// image. Without art, the logo is the large image and the album is not shown. The artist is added
// as state only when known.
OrderedJson DiscordService::activity(const QString& details, const QString& artist, const QString& album,
                                     const std::optional<QString>& artUrl, qint64 startSeconds) {
    OrderedJson assets = OrderedJson::object();
    if (artUrl) {
        assets.add(QStringLiteral("large_image"), *artUrl);
        if (!album.isEmpty())
            assets.add(QStringLiteral("large_text"), truncated(album));
        assets.add(QStringLiteral("small_image"), QStringLiteral("logo"));
        assets.add(QStringLiteral("small_text"), QStringLiteral("Sonavell"));
    } else {
        assets.add(QStringLiteral("large_image"), QStringLiteral("logo"));
    }
    OrderedJson act = OrderedJson::object();
    act.add(QStringLiteral("type"), 2)
        .add(QStringLiteral("details"), details)
        .add(QStringLiteral("status_display_type"), 2)
        .add(QStringLiteral("timestamps"), OrderedJson::object().add(QStringLiteral("start"), startSeconds))
        .add(QStringLiteral("assets"), assets);
    if (!artist.isEmpty())
        act.add(QStringLiteral("state"), truncated(artist));
    return act;
}

QByteArray DiscordService::handshakePayload() const {
    return OrderedJson::object()
        .add(QStringLiteral("v"), 1)
        .add(QStringLiteral("client_id"), _clientId)
        .toUtf8();
}

// Each command takes the next value of an increasing counter as its nonce, sent as a string, plus
// this process's id.
QByteArray DiscordService::_command(const OrderedJson& activity) {
    ++_nonce;
    OrderedJson args = OrderedJson::object();
    args.add(QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()))
        .add(QStringLiteral("activity"), activity);
    return OrderedJson::object()
        .add(QStringLiteral("cmd"), QStringLiteral("SET_ACTIVITY"))
        .add(QStringLiteral("args"), args)
        .add(QStringLiteral("nonce"), QString::number(_nonce))
        .toUtf8();
}

// Nothing is sent after dispose, while disabled, or when no track is presented. After the
// handshake await the object may be gone, which the QPointer check catches, and the state is
// checked again.
QCoro::Task<> DiscordService::_sendPresence() {
    if (_disposed || !_enabled || !_presentedPath)
        co_return;
    if (!_connected) {
        QPointer<DiscordService> self(this);
        const bool ok = co_await _ensureConnected();
        if (!self || !ok)
            co_return;
        // Things may have moved on while the handshake ran: send for what is
        // presented now, if anything.
        if (_disposed || !_enabled || !_presentedPath)
            co_return;
    }
    const QString path = *_presentedPath;
    const std::optional<TrackInfo> track = _trackLookup ? _trackLookup(path) : std::nullopt;
    const QString title = titleForPath(path, track);
    const QString artist = track ? track->artist : QString();
    const QString album = track ? track->album : QString();

    // _artUrls also stores lookups that found nothing, so a path is looked up at most once until
    // its result is in. Tracks without an artist are never looked up.
    if (!_artUrls.contains(path) && !artist.isEmpty() && _artworkLookup) {
        // A lookup that answers at once is used by this send, not by one of
        // its own.
        _startingLookup = true;
        fireAndForget(_lookupArtwork(path, TrackInfo{title, artist, album}),
                      QStringLiteral("DiscordService.artwork"));
        _startingLookup = false;
    }

    // The start time is taken from the current position, not the one seen at scheduling time, so
    // Discord's elapsed counter matches playback.
    const Playback pb = _snapshot();
    const qint64 pos = qint64(std::floor(std::max(0.0, pb.positionSeconds)));
    _startSeconds = _nowSeconds() - pos;

    const std::optional<QString> art = _artUrls.value(path, std::nullopt);
    const QString details = detailsText(title);
    // _drain goes first: it consumes pending frames and returns false when the connection was
    // lost, which skips the write.
    const bool sent =
        _drain() &&
        _writeFrame(DiscordFrame::frame, _command(activity(details, artist, album, art, *_startSeconds)));
    if (sent) {
        logLine(QStringLiteral("presence set: \"") + details + QStringLiteral("\" art=") +
                (art ? QStringLiteral("true") : QStringLiteral("false")));
        _activitySet = true;
    } else {
        // Forgetting the presented path makes the next audio change count as a new track, which
        // reconnects and sends again.
        logLine(QStringLiteral("set activity failed — reconnecting"));
        _closePipe();
        _presentedPath.reset();
    }
}

// _artLookups keeps a path from being looked up twice at once, and a thrown lookup counts as no
// art. A found URL is sent at once only when its track is still presented and no timed send is
// pending; a pending timer's send picks it up from _artUrls instead.
QCoro::Task<> DiscordService::_lookupArtwork(QString path, TrackInfo track) {
    if (_artLookups.contains(path))
        co_return;
    _artLookups.insert(path);
    QPointer<DiscordService> self(this);
    std::optional<QString> url;
    try {
        url = co_await _artworkLookup(track.album, track.artist, track.title, QStringLiteral("256x256"));
    } catch (...) {
        url.reset();
    }
    if (!self)
        co_return;
    _artLookups.remove(path);
    _artUrls.insert(path, url);
    if (url && _enabled && !_disposed && !_startingLookup && _presentedPath == path &&
        !_updateTimer.isActive())
        co_await _sendPresence();
}

// Local state is always reset. The clearing command goes out only when connected and an activity
// was actually set; a failed write closes the pipe.
void DiscordService::_clearPresence() {
    _updateTimer.stop();
    _presentedPath.reset();
    _startSeconds.reset();
    if (_connected && _activitySet) {
        _activitySet = false;
        if (_drain() && _writeFrame(DiscordFrame::frame, _command(OrderedJson())))
            logLine(QStringLiteral("presence cleared"));
        else
            _closePipe();
    }
}

// Only one attempt runs at a time: a caller arriving meanwhile gets false and marks the trigger.
// After a failed attempt that mark queues one retry. On success the decoder, with any bytes that
// followed the reply, becomes _rxBuffer. If the object is deleted during the await, the transport
// is closed and nothing else is touched.
QCoro::Task<bool> DiscordService::_ensureConnected() {
    if (_connected)
        co_return true;
    if (_connecting) {
        // The attempt under way may have begun before the client came
        // back: this trigger gets one of its own once it ends.
        _triggeredWhileConnecting = true;
        co_return false;
    }
    _closePipe();
    std::shared_ptr<DiscordIpcTransport> transport =
        _transportFactory ? _transportFactory()
                          : std::shared_ptr<DiscordIpcTransport>(makeDiscordIpcTransport());
    if (!transport)
        co_return false;
    _connecting = true;
    QPointer<DiscordService> self(this);
    const QByteArray payload = handshakePayload();
    // The handshake waits for the peer; it runs off the UI thread and each
    // endpoint has a time limit.
    // (A named future: temporaries inside a co_await expression are fragile
    // with this compiler.)
    QFuture<HandshakeResult> future =
        QtConcurrent::run([transport, payload] { return _handshake(*transport, payload); });
    HandshakeResult result = co_await future;
    if (!self) {
        transport->close();
        co_return false;
    }
    _connecting = false;
    const bool triggered = std::exchange(_triggeredWhileConnecting, false);
    if (_disposed || !result.ok) {
        transport->close();
        // No waiting between failed attempts: the next trigger tries again.
        // Only a trigger that came during this attempt is taken up now.
        if (!_disposed && triggered)
            QTimer::singleShot(
                0, this, [this] { fireAndForget(_sendPresence(), QStringLiteral("DiscordService.send")); });
        co_return false;
    }
    _pipe = transport;
    _connected = true;
    _rxBuffer = *result.rest;
    co_return true;
}

// Static and run on a worker thread, so it touches only the transport and its locals. Endpoints 0
// to 9 are tried in order, each with its own handshakeTimeoutMs deadline. A ping is answered with
// a pong carrying the same payload. Malformed data, a close frame, a read of 0 or less, or an
// expired deadline abandons the endpoint. The first other frame succeeds when its payload is a
// JSON object.
DiscordService::HandshakeResult DiscordService::_handshake(DiscordIpcTransport& transport,
                                                           QByteArray payload) {
    const auto frame = DiscordFrame::encode(DiscordFrame::handshake,
                                            std::string_view(payload.constData(), size_t(payload.size())));
    for (int i = 0; i <= 9; ++i) {
        if (!transport.open(i))
            continue;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(handshakeTimeoutMs);
        auto remaining = [&] {
            return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               deadline - std::chrono::steady_clock::now())
                                               .count()));
        };
        // Shared so that a decoder still holding unread bytes can be returned to the caller.
        auto decoder = std::make_shared<DiscordFrame::Decoder>();
        bool ok = false;
        if (transport.writeAll(frame.data(), frame.size(), writeTimeoutMs)) {
            std::uint8_t chunk[chunkSize];
            int frames = 0;
            bool done = false;
            while (!done && frames < maxHandshakeFrames) {
                DiscordFrame::Frame f;
                const auto status = decoder->next(f);
                if (status == DiscordFrame::Decoder::Status::malformed)
                    break;
                if (status == DiscordFrame::Decoder::Status::needMore) {
                    // With no time left no read is attempted and n is 0, which ends this endpoint.
                    const int left = remaining();
                    const long n = left > 0 ? transport.read(chunk, sizeof chunk, left) : 0;
                    if (n <= 0)
                        break; // closed, failed or out of time
                    decoder->append(chunk, size_t(n));
                    continue;
                }
                ++frames;
                if (f.opcode == DiscordFrame::ping) {
                    const auto pong = DiscordFrame::encode(DiscordFrame::pong, f.payload);
                    if (!transport.writeAll(pong.data(), pong.size(), writeTimeoutMs))
                        break;
                    continue;
                }
                if (f.opcode == DiscordFrame::close)
                    break;
                const QJsonDocument doc = QJsonDocument::fromJson(
                    QByteArray::fromRawData(f.payload.data(), qsizetype(f.payload.size())));
                ok = doc.isObject();
                done = true;
            }
        }
        if (ok)
            return {true, decoder};
        transport.close();
    }
    return {false, std::make_shared<DiscordFrame::Decoder>()};
}

// Reads with a zero timeout until nothing is waiting, decoding each chunk at once. A failed read
// closes the pipe. The result is read from _connected, because _processFrames may also have closed
// it.
bool DiscordService::_drain() {
    std::uint8_t chunk[chunkSize];
    while (_pipe && _pipe->isOpen()) {
        const long n = _pipe->read(chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            _closePipe();
            break;
        }
        _rxBuffer.append(chunk, size_t(n));
        _processFrames();
    }
    return _connected;
}

// Decodes every complete frame in the buffer. Pings are answered, ERROR events are logged with
// their data as compact JSON or text, and other replies are dropped. The loop stops when a frame
// is incomplete or the pipe is closed.
void DiscordService::_processFrames() {
    DiscordFrame::Frame f;
    for (;;) {
        const auto status = _rxBuffer.next(f);
        if (status == DiscordFrame::Decoder::Status::needMore)
            return;
        if (status == DiscordFrame::Decoder::Status::malformed || f.opcode == DiscordFrame::close) {
            _closePipe();
            return;
        }
        if (f.opcode == DiscordFrame::ping) {
            if (!_writeFrame(DiscordFrame::pong, QByteArray::fromStdString(f.payload))) {
                _closePipe();
                return;
            }
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(f.payload));
        if (!doc.isObject())
            continue;
        const QJsonObject obj = doc.object();
        if (obj.value(QStringLiteral("evt")).toString() == QStringLiteral("ERROR")) {
            const QJsonValue data = obj.value(QStringLiteral("data"));
            const QString text =
                data.isObject()
                    ? QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact))
                : data.isArray()
                    ? QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact))
                    : data.toVariant().toString();
            logLine(QStringLiteral("command error: ") + text);
        }
    }
}

// Returns false without writing when no pipe is open. The write may block for up to
// writeTimeoutMs.
bool DiscordService::_writeFrame(std::uint32_t opcode, const QByteArray& payload) {
    if (!_pipe || !_pipe->isOpen())
        return false;
    const auto bytes =
        DiscordFrame::encode(opcode, std::string_view(payload.constData(), size_t(payload.size())));
    return _pipe->writeAll(bytes.data(), bytes.size(), writeTimeoutMs);
}

// Resets every piece of connection state, buffered bytes included. A reconnect therefore starts
// with an empty decoder, and _clearPresence sends nothing until a new activity has been set.
void DiscordService::_closePipe() {
    if (_pipe)
        _pipe->close();
    _pipe.reset();
    _connected = false;
    _activitySet = false;
    _rxBuffer.clear();
}
