#pragma once

#include "utils/service_registry.h"
#include "platform/discord_frame.h"
#include "platform/discord_ipc_transport.h"
#include "utils/ordered_json.h"

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AudioService;
class LibraryService;

// Publishes the playing track to a locally running Discord client as the
// user's "Listening" activity and clears it on pause and stop.
class DiscordService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // What the audio engine says at a notification.
    struct Playback {
        bool playing = false;
        QString path; // empty: no current path
        double positionSeconds = 0;
    };
    struct TrackInfo {
        QString title;
        QString artist;
        QString album;
    };
    using PlaybackSource = std::function<Playback()>;
    using TrackLookup = std::function<std::optional<TrackInfo>(const QString& path)>;
    using ArtworkLookup = std::function<QCoro::Task<std::optional<QString>>(
        const QString& album, const QString& artist, const QString& title, const QString& size)>;
    using TransportFactory = std::function<std::unique_ptr<DiscordIpcTransport>()>;

    static constexpr int maxTextUnits = 128;
    static constexpr int handshakeTimeoutMs = 1500; // per endpoint
    static constexpr int writeTimeoutMs = 500;
    static constexpr int resendDelayMs = 3000;
    static constexpr int seekDelayMs = 1000;
    static constexpr int jumpToleranceSeconds = 3;

    explicit DiscordService(QObject* parent = nullptr);
    ~DiscordService() override;

    // Dependencies; tests hand in their own. Without a transport factory the
    // platform's transport is used.
    void setPlaybackSource(PlaybackSource source) { _playback = std::move(source); }
    void setTrackLookup(TrackLookup lookup) { _trackLookup = std::move(lookup); }
    void setArtworkLookup(ArtworkLookup lookup) { _artworkLookup = std::move(lookup); }
    void setTransportFactory(TransportFactory factory) { _transportFactory = std::move(factory); }
    void setEnabledStore(std::function<bool()> load, std::function<void(bool)> save);
    void setClientId(const QString& id) { _clientId = id; }
    // Titles, artists and albums from the library (queue first).
    void attachLibrary(LibraryService* library);
    // The resend after a track change and the send after a jump.
    void setDelays(int resendMs, int seekMs) {
        _resendDelayMs = resendMs;
        _seekDelayMs = seekMs;
    }

    // Listens to the audio engine, reads tracks from the library, loads the
    // stored switch and shows what is playing.
    QCoro::Task<> init(AudioService* audio, LibraryService* library);
    // The same with the sources already set (tests).
    QCoro::Task<> init();
    // The audio listener: called on every notification of the audio engine.
    void onAudioChanged();

    bool enabled() const { return _enabled; }
    void setEnabled(bool flag);
    bool connected() const { return _connected; }
    void dispose();

    // "Sonavell - " + title, cut to the unit limit.
    static QString detailsText(const QString& title);
    // Cuts `text` to maxTextUnits UTF-16 units, the last one "…", never
    // between the halves of a surrogate pair.
    static QString truncated(const QString& text);
    static QString titleForPath(const QString& path, const std::optional<TrackInfo>& track);
    static OrderedJson activity(const QString& details, const QString& artist, const QString& album,
                                const std::optional<QString>& artUrl, qint64 startSeconds);
    QByteArray handshakePayload() const;

signals:
    void enabledChanged();
    void changed();

private:
    struct HandshakeResult {
        bool ok = false;
        std::shared_ptr<DiscordFrame::Decoder> rest;
    };
    static HandshakeResult _handshake(DiscordIpcTransport& transport, QByteArray payload);

    void _updatePresence();
    QCoro::Task<> _sendPresence();
    QCoro::Task<> _lookupArtwork(QString path, TrackInfo track);
    void _clearPresence();
    QCoro::Task<bool> _ensureConnected();
    bool _drain();
    void _processFrames();
    bool _writeFrame(std::uint32_t opcode, const QByteArray& payload);
    void _closePipe();
    QByteArray _command(const OrderedJson& activity);
    qint64 _nowSeconds() const;
    Playback _snapshot() const { return _playback ? _playback() : Playback{}; }

    bool _enabled = true;
    PlaybackSource _playback;
    TrackLookup _trackLookup;
    ArtworkLookup _artworkLookup;
    TransportFactory _transportFactory;
    std::function<bool()> _loadEnabled;
    std::function<void(bool)> _saveEnabled;
    QString _clientId;
    int _resendDelayMs = resendDelayMs;
    int _seekDelayMs = seekDelayMs;

    std::shared_ptr<DiscordIpcTransport> _pipe;
    bool _connected = false;
    bool _connecting = false;
    bool _disposed = false;
    qint64 _nonce = 0;
    std::optional<QString> _presentedPath;
    std::optional<qint64> _startSeconds;
    QHash<QString, std::optional<QString>> _artUrls;
    QSet<QString> _artLookups;
    QTimer _updateTimer;
    bool _activitySet = false;
    bool _startingLookup = false;
    QMetaObject::Connection _audioConnection;
    DiscordFrame::Decoder _rxBuffer;
    // A send wanted while a connect attempt ran.
    bool _triggeredWhileConnecting = false;
};

// QML's DiscordService is the registry's instance (see ServiceRegistry::forQml).
struct DiscordServiceForQml {
    Q_GADGET
    QML_FOREIGN(DiscordService)
    QML_NAMED_ELEMENT(DiscordService)
    QML_SINGLETON
public:
    static DiscordService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<DiscordService>(); }
};
