#pragma once

#include "utils/service_registry.h"
#include "playback/audio_feed_lease.h"
#include "playback/audio_load.h"
#include "playback/audio_output.h"
#include "player/audio_output_properties.h"
#include "player/audio_player.h"
#include "streams/stream_records.h"
#include "state/enums.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class MediaSession;
class MediaSessionBridge;
class PersistenceService;
class PlaybackController;
class TrackQueue;
class VideoPlayback;

// The audio engine: two players (so one can fade into the other), the current
// path, play state, position and duration, volume and mute, repeat mode,
// crossfade and effect switches, the output (its own object), the stream
// connection state and the analysis feeds. C++ durations are in microseconds;
// QML reads milliseconds. UI thread only.
class AudioService : public QObject {
    Q_OBJECT
    // One NOTIFY per property, each emitted once per real change; the
    // position has its own signal, and no other property notifies on a tick.
    Q_PROPERTY(Sonavell::AudioPlayerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString currentPath READ currentPathText NOTIFY currentPathChanged)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY durationMsChanged)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY positionChanged)
    // A position of the current load has been reported (false from every
    // load until its first tick).
    Q_PROPERTY(bool positionKnown READ positionKnown NOTIFY positionKnownChanged)
    Q_PROPERTY(qint64 loadGeneration READ loadGeneration NOTIFY loadGenerationChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(Sonavell::RepeatMode repeatMode READ repeatMode NOTIFY repeatModeChanged)
    Q_PROPERTY(bool crossfadeEnabled READ crossfadeEnabled NOTIFY crossfadeEnabledChanged)
    Q_PROPERTY(double crossfadeDurationMs READ crossfadeDurationMs NOTIFY crossfadeDurationMsChanged)
    Q_PROPERTY(bool mono READ mono NOTIFY monoChanged)
    Q_PROPERTY(bool crossfeed READ crossfeed NOTIFY crossfeedChanged)
    Q_PROPERTY(bool streamConnecting READ streamConnecting NOTIFY streamConnectingChanged)
    Q_PROPERTY(bool streamFailed READ streamFailed NOTIFY streamFailedChanged)
    Q_PROPERTY(bool seekable READ seekable NOTIFY seekableChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool waveformAvailable READ waveformAvailable NOTIFY waveformAvailableChanged)
    Q_PROPERTY(Sonavell::StreamKind currentStreamKind READ currentStreamKind NOTIFY currentStreamKindChanged)
    Q_PROPERTY(bool isLiveStream READ isLiveStream NOTIFY isLiveStreamChanged)
    Q_PROPERTY(bool isTransportBuffering READ isTransportBuffering NOTIFY isTransportBufferingChanged)
    Q_PROPERTY(WaveformSummary waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(bool editReload READ editReload NOTIFY editReloadChanged)
    Q_PROPERTY(WaveformSummary frozenWaveform READ frozenWaveform NOTIFY frozenWaveformChanged)
    Q_PROPERTY(double frozenDurationMs READ frozenDurationMs NOTIFY frozenDurationMsChanged)
    Q_PROPERTY(double frozenPositionMs READ frozenPositionMs NOTIFY frozenPositionMsChanged)
    Q_PROPERTY(AudioOutput* output READ output CONSTANT)
public:
    using PlayerFactory = std::function<AudioPlayer*(QObject* parent)>;
    using StreamResolver = std::function<QCoro::Task<ResolvedStream>(QString url)>;
    using SystemControlsFactory = std::function<QObject*(MediaSession* session, QObject* parent)>;

    static constexpr int streamWatchdogMs = 25000;

    explicit AudioService(QObject* parent = nullptr);
    ~AudioService() override;

    // ----------------------------------------------------------- wiring
    // Not owned: the wiring passes the library's queue, tests their own.
    void setTrackQueue(TrackQueue* queue);
    void setVideoService(VideoPlayback* video) { _video = video; }
    void setPlaybackController(PlaybackController* controller);
    void setPlayerFactory(PlayerFactory factory) { _factory = std::move(factory); }
    void setStreamResolver(StreamResolver resolver) { _resolver = std::move(resolver); }
    // Makes the system media controls over the media session once
    // something is current. The composition root picks the platform's;
    // without a factory there are none.
    void setSystemControlsFactory(SystemControlsFactory factory);
    void setStreamWatchdogMs(int ms) { _watchdogMs = ms; }

    // ----------------------------------------------------------- operations
    QCoro::Task<> init();
    QCoro::Task<> play(QString path);
    QCoro::Task<> stop();
    Q_INVOKABLE void playOrPause();
    Q_INVOKABLE void setPlaying(bool playing);
    void seek(qint64 targetUs, bool exact = false);
    Q_INVOKABLE void seekMs(double ms, bool exact = false) { seek(qint64(ms * 1000), exact); }
    // During a slider drag: the players follow at once, nothing is stored.
    Q_INVOKABLE void previewVolume(double volume);
    // The volume chosen (a click, a wheel step, the end of a drag): applied
    // and written to the settings file.
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void cycleRepeat();
    Q_INVOKABLE void setCrossfadeEnabled(bool enabled);
    void setCrossfadeDuration(double seconds);
    Q_INVOKABLE void setCrossfadeDurationMs(double ms) { setCrossfadeDuration(ms / 1000.0); }
    Q_INVOKABLE void toggleMono();
    Q_INVOKABLE void toggleCrossfeed();
    // The effect chain for the current switches (also given to the video
    // player, so that a video's sound gets the same effects).
    AudioEffects currentEffects() const;
    // The output choices and effects for a player of another engine.
    AudioOutputSettings currentOutput() const;
    Q_INVOKABLE void enterEndOfQueueState();
    // The entry at `path` could not be played by the video engine: it
    // becomes the current entry as one that failed here would (not
    // playing; play tries it again), and the user is told.
    void markUnplayable(const QString& path);
    Q_INVOKABLE void beginEditReload();
    Q_INVOKABLE void endEditReload();
    // Reopens `path` after its tags were rewritten: loaded paused at exactly
    // positionUs (never sounding from 0), remembered as the last path, then
    // resumed when `resume`. Not a new play: no play is counted.
    QCoro::Task<> reloadAfterEdit(QString path, qint64 positionUs, bool resume);
    Q_INVOKABLE double getProgress(double width) const;
    Q_INVOKABLE void playNext();
    // Started by the crossfade; exposed so screens and tests see the fade.
    bool isCrossfading() const { return _crossfading; }
    Q_INVOKABLE void playPrevious();
    // Whether any view can show the position (false while the window is
    // minimised or hidden). While nothing shows it, ticks still move the
    // position and reach C++ listeners through changed(), but
    // positionChanged stays quiet, so no binding re-evaluates for a picture
    // nobody sees; showing again announces the position once.
    void setPositionShown(bool shown);
    bool positionShown() const { return _positionShown; }

    // ----------------------------------------------------------- getters
    Sonavell::AudioPlayerState state() const { return _state; }
    std::optional<QString> currentPath() const { return _currentPath; }
    QString currentPathText() const { return _currentPath.value_or(QString()); }
    qint64 duration() const { return _duration; }
    qint64 position() const { return _position; }
    double durationMs() const { return double(_duration) / 1000.0; }
    double positionMs() const { return double(_position) / 1000.0; }
    bool positionKnown() const { return _load && _load->positionKnown; }
    qint64 loadGeneration() const { return _loadGeneration; }
    double volume() const { return _volume; }
    double volumeBeforeMute() const { return _volumeBeforeMute; }
    bool muted() const { return _muted; }
    Sonavell::RepeatMode repeatMode() const { return _repeatMode; }
    bool crossfadeEnabled() const { return _crossfadeEnabled; }
    double crossfadeSeconds() const { return _crossfadeSeconds; }
    double crossfadeDurationMs() const { return _crossfadeSeconds * 1000.0; }
    bool crossfeed() const { return _crossfeed; }
    bool mono() const { return _mono; }
    bool streamConnecting() const {
        return _load && _load->stream && _load->phase == AudioLoad::Phase::opening;
    }
    bool streamFailed() const { return _load && _load->failure == AudioLoad::Failure::stream; }
    // The current entry could not be played (the file, the stream or the
    // output): nothing is loaded, and play tries it again.
    bool hasFailedLoad() const { return _load && _load->failed(); }
    bool seekable() const { return _seekable; }
    bool buffering() const { return _buffering; }
    bool streamSeekPending() const { return _streamSeekPending; }
    bool editReload() const { return _editReload; }
    bool isBusy() const { return _busy; }
    WaveformSummary waveform() const { return _waveform; }
    WaveformSummary frozenWaveform() const { return _frozenWaveform; }
    qint64 frozenDuration() const { return _frozenDuration; }
    qint64 frozenPosition() const { return _frozenPosition; }
    double frozenDurationMs() const { return double(_frozenDuration) / 1000.0; }
    double frozenPositionMs() const { return double(_frozenPosition) / 1000.0; }
    AudioOutput* output() const { return _output; }
    bool waveformAvailable() const;
    Sonavell::StreamKind currentStreamKind() const;
    bool isLiveStream() const;
    bool isTransportBuffering() const;
    // The active player, none before the first play and after stop.
    AudioPlayer* activePlayer() const { return _usingA ? _playerA : _playerB; }
    AudioPlayer* inactivePlayer() const { return _usingA ? _playerB : _playerA; }
    // The media-session bridge the system media controls drive.
    MediaSessionBridge* mediaSession() const { return _session; }

    // ----------------------------------------------------------- analysis feeds
    // spectrumFrame and pcmBlock carry data only while a consumer holds the
    // feeds; with none, no decoding or transform runs. Only the active
    // player's tap works, and a crossfade swap hands the feeds to the incoming
    // player along with the relay, so a consumer never resubscribes.
    // C++ consumers keep the lease acquireFeeds() returns for as long as they
    // listen. QML consumers call retainFeeds() when they start listening (in
    // Component.onCompleted, or when they become visible) and releaseFeeds()
    // once for each retain (in Component.onDestruction, or when hidden).
    // `spectrum`: the consumer draws the spectrum frames too; while no
    // lease wants them, the tap sends PCM blocks only and runs no transform.
    [[nodiscard]] AudioFeedLease acquireFeeds(bool spectrum = true);
    Q_INVOKABLE void retainFeeds();
    Q_INVOKABLE void releaseFeeds();
    int feedLeases() const { return _feedLeases; }
    int spectrumLeases() const { return _spectrumLeases; }

    static const SpectrumSettings& spectrumSettings();

signals:
    // For C++ listeners: anything but the waveform changed (position ticks
    // included); playbackChanged: a transport or track property changed;
    // settingsChanged: a stored choice (repeat, crossfade, effects, output).
    void changed();
    void playbackChanged();
    void settingsChanged();
    void positionChanged();
    // The position jumped to `positionUs` by a seek (however it was started;
    // a seek into the crossfade window that starts the next track is a track
    // change instead), never by ordinary progress.
    void seeked(qint64 positionUs);
    void positionKnownChanged();
    void stateChanged();
    void currentPathChanged();
    void durationMsChanged();
    void loadGenerationChanged();
    void volumeChanged();
    void mutedChanged();
    void repeatModeChanged();
    void crossfadeEnabledChanged();
    void crossfadeDurationMsChanged();
    void monoChanged();
    void crossfeedChanged();
    void streamConnectingChanged();
    void streamFailedChanged();
    void seekableChanged();
    void bufferingChanged();
    void waveformAvailableChanged();
    void currentStreamKindChanged();
    void isLiveStreamChanged();
    void isTransportBufferingChanged();
    // The live summary changed, was cleared, or the view switches between it
    // and the frozen one (an edit reload starts or ends).
    void waveformChanged();
    void editReloadChanged();
    void frozenWaveformChanged();
    void frozenDurationMsChanged();
    void frozenPositionMsChanged();
    void effectsChanged(const AudioEffects& effects);
    // The current entry could not be played: its file or stream would not
    // open or start (not the output, which fails every entry alike).
    void loadFailed(const QString& path);
    // Relayed feeds of the active player, while the feeds are held.
    void spectrumFrame(const SpectrumFrame& frame);
    void pcmBlock(const PcmBlock& block);

private:
    // What QML last saw; _notify() compares against it and emits the signal
    // of each property that differs, so a property notifies once per change.
    // Every QML-visible value but the position.
    struct Published {
        Sonavell::AudioPlayerState state = Sonavell::AudioPlayerState::idle;
        QString currentPath;
        qint64 duration = 0;
        bool positionKnown = false;
        qint64 loadGeneration = 0;
        double volume = 0;
        bool muted = false;
        Sonavell::RepeatMode repeatMode = Sonavell::RepeatMode::off;
        bool crossfadeEnabled = false;
        double crossfadeSeconds = 0;
        bool mono = false;
        bool crossfeed = false;
        bool streamConnecting = false;
        bool streamFailed = false;
        bool seekable = false;
        bool buffering = false;
        bool waveformAvailable = false;
        Sonavell::StreamKind currentStreamKind = Sonavell::StreamKind::none;
        bool isLiveStream = false;
        bool isTransportBuffering = false;
        WaveformSummary waveform;
        bool editReload = false;
        WaveformSummary frozenWaveform;
        qint64 frozenDuration = 0;
        qint64 frozenPosition = 0;
    };

    Published _snapshot() const;
    void _notify();
    void _notifyPosition();
    void _applyVolume(const char* what);
    PersistenceService& _settings();
    void _ensurePlayers();
    AudioPlayer* _makePlayer();
    // A new load of `path`: the subscriptions of the previous one end and,
    // with `silence`, the feeds say that nothing sounds until it does when
    // the previous load sounded (a crossfade's outgoing track still does).
    std::shared_ptr<AudioLoad> _beginLoad(const QString& path, bool silence = true);
    // No load: what the players report from now on is dropped.
    void _endLoads();
    // The active player has opened the load's file: its reports count from
    // now on, starting with what it already knows.
    void _openLoad(AudioPlayer* player);
    // The current load's file could not be opened or played: nothing is
    // loaded, the entry stays current and the user is told.
    void _failLoad();
    // The current load played to its end.
    void _endLoad();
    void _sendSilence();
    void _wireStreams();
    void _cancelStreams();
    void _onOutputFailed();
    QCoro::Task<MediaDescription> _mediaFor(QString path);
    QCoro::Task<> _stopIgnoringErrors(QPointer<AudioPlayer> player);
    // Pauses or resumes the player and, once it has answered, shows that
    // state: libmpv may drop the change report of a value that flipped back.
    QCoro::Task<> _setPaused(QPointer<AudioPlayer> player, bool paused);
    void _armWatchdog();
    void _cancelWatchdog();
    void _failStream();
    // Plays the current entry again on the engine for its kind.
    void _playCurrentAgain();
    void _onCompleted();
    void _onTrackNaturalEnd();
    QList<AudioPlayer*> _players() const;
    void _setupMediaSession();
    void _teardownMediaSession(AudioPlayer* player);
    friend class AudioFeedLease;
    void _applyFeedDemand();
    void _retainFeeds(bool spectrum);
    void _releaseFeeds(bool spectrum);
    void _applyAudioEffects();
    void _cancelCrossfade();
    void _checkCrossfade();
    QCoro::Task<> _startCrossfade();
    QCoro::Task<> _loadPausedAt(QString path, qint64 targetUs);
    QCoro::Task<bool> _seekWhenLoaded(qint64 targetUs);
    std::optional<QString> _nextPath(bool skipVideo) const;
    qint64 _crossfadeWindowUs() const;
    void _releaseBusy(quint64 token);
    bool _isStream(const std::optional<QString>& path) const;
    double _effectiveVolume() const { return _muted ? 0.0 : _volume * 100.0; }

    PlayerFactory _factory;
    StreamResolver _resolver;
    std::unique_ptr<PersistenceService> _persistence;
    TrackQueue* _queue = nullptr;
    VideoPlayback* _video = nullptr;
    QPointer<PlaybackController> _controller;

    QPointer<AudioPlayer> _playerA;
    QPointer<AudioPlayer> _playerB;
    bool _usingA = true;
    QList<QMetaObject::Connection> _eventSubs;
    MediaSessionBridge* _session = nullptr;
    bool _seekable = true;
    bool _buffering = false;
    bool _streamSeekPending = false;
    std::optional<qint64> _streamSeekTarget;
    WaveformSummary _waveform;
    QTimer* _crossfadeTimer = nullptr;
    bool _busy = false;
    // Every play, paused load, crossfade start and stop takes a new token; an
    // operation whose token is no longer current touches nothing.
    quint64 _opToken = 0;
    quint64 _busyToken = 0;
    AudioOutput* _output = nullptr;
    qint64 _duration = 0;
    qint64 _position = 0;
    qint64 _announcedPosition = 0; // the position the last positionChanged told
    bool _positionShown = true;
    bool _positionHeld = false; // a tick went unannounced while not shown
    Sonavell::AudioPlayerState _state = Sonavell::AudioPlayerState::idle;
    std::optional<QString> _currentPath;
    qint64 _loadGeneration = 0;
    // The current load: every play, paused load and crossfade swap makes a
    // new one; none before the first, after a stop and at the end of the
    // queue.
    std::shared_ptr<AudioLoad> _load;
    quint64 _loadSerials = 0;
    double _volume = 0.5;
    double _volumeBeforeMute = 0.5;
    bool _muted = false;
    bool _crossfadeEnabled = false;
    double _crossfadeSeconds = 3.0;
    bool _crossfading = false;
    bool _mono = false;
    bool _crossfeed = false;
    Sonavell::RepeatMode _repeatMode = Sonavell::RepeatMode::off;
    bool _editReload = false;
    WaveformSummary _frozenWaveform;
    qint64 _frozenDuration = 0;
    qint64 _frozenPosition = 0;
    QTimer* _streamWatchdog = nullptr;
    int _watchdogMs = streamWatchdogMs;
    bool _loadingPaused = false;
    int _feedLeases = 0;
    int _spectrumLeases = 0;
    Published _published;
};

// QML's AudioService is the registry's instance (see ServiceRegistry::forQml).
struct AudioServiceForQml {
    Q_GADGET
    QML_FOREIGN(AudioService)
    QML_NAMED_ELEMENT(AudioService)
    QML_SINGLETON
public:
    static AudioService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<AudioService>(); }
};
