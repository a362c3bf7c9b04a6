#pragma once

#include "utils/service_registry.h"
#include "player/audio_output_properties.h"
#include "player/video_output_controller.h"
#include "player/video_player.h"
#include "player/video_tracks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Plays local video files on their own libmpv player, separate from the
// audio players, and hands the frames to the video views through its output
// controller. Volume and mute are the audio engine's: they are forwarded
// there and mirrored on the video player. Picks an English audio track and
// an English or captions subtitle track once per video.
class VideoService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString currentPath READ currentPathText NOTIFY currentPathChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted NOTIFY mutedChanged)
    Q_PROPERTY(QVariantList audioTracks READ audioTracksModel NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleTracks READ subtitleTracksModel NOTIFY tracksChanged)
    Q_PROPERTY(QString audioTrackId READ audioTrackId NOTIFY trackChanged)
    Q_PROPERTY(QString subtitleTrackId READ subtitleTrackId NOTIFY trackChanged)
    Q_PROPERTY(QString externalSubtitleUri READ externalSubtitleUriText NOTIFY externalSubtitleUriChanged)
    // The subtitle cue on screen now, as plain text; empty between cues and
    // for picture subtitles, which the player draws into the frame itself.
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)
    Q_PROPERTY(VideoOutputController* output READ output NOTIFY outputChanged)
public:
    // What the video service uses of the audio engine: the shared volume
    // (0..1) and mute. The engine reports changes through volumeChanged(),
    // which the wiring forwards to syncVolume().
    struct AudioLink {
        std::function<double()> volume;
        std::function<bool()> muted;
        std::function<void(double)> setVolume;
        std::function<void()> toggleMute;
        // The engine's output device, driver, layout and effects.
        std::function<AudioOutputSettings()> output;
    };
    using PlayerFactory = std::function<VideoPlayer*()>;
    // Asks the user for one file with one of the extensions (no dot); empty
    // when the dialog was cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>(QStringList extensions)>;

    explicit VideoService(QObject* parent = nullptr);
    ~VideoService() override;

    // Awaited by the playback controller, which orders them against the
    // audio engine; screens use the commands below.
    QCoro::Task<> playSingle(QString path);
    QCoro::Task<> stop();

    Q_INVOKABLE void playOrPause();
    Q_INVOKABLE void seek(qint64 positionMs);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    // By the id of an entry of audioTracks / subtitleTracks; an unknown id
    // changes nothing.
    Q_INVOKABLE void setAudioTrack(const QString& id);
    Q_INVOKABLE void setSubtitleTrack(const QString& id);
    // Asks for a subtitle file and loads the one picked; a cancelled dialog
    // changes nothing.
    Q_INVOKABLE void browseExternalSubtitle();
    Q_INVOKABLE double getProgress(double width) const;

    bool active() const { return _active; }
    std::optional<QString> currentPath() const { return _currentPath; }
    QString currentPathText() const { return _currentPath.value_or(QString()); }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    bool playing() const { return _playing; }
    double volume() const;
    bool isMuted() const;
    PlayerTrackList tracks() const { return _tracks; }
    PlayerTrackSelection track() const { return _track; }
    std::optional<QString> externalSubtitleUri() const { return _externalSubtitleUri; }
    QString externalSubtitleUriText() const { return _externalSubtitleUri.value_or(QString()); }
    QString subtitleText() const { return _subtitleText; }
    bool audioTrackAutoSelected() const { return _audioTrackAutoSelected; }
    bool subtitleTrackAutoSelected() const { return _subtitleTrackAutoSelected; }
    VideoOutputController* output() const { return _controller; }
    VideoPlayer* player() const { return _player; }
    QVariantList audioTracksModel() const;
    QVariantList subtitleTracksModel() const;
    QString audioTrackId() const { return _track.audio.id; }
    QString subtitleTrackId() const { return _track.subtitle.id; }

    void setAudioLink(AudioLink link);
    // The engine's volume or mute may have changed (its slider, a media key):
    // notifies what did change and gives the player the new level.
    void syncVolume();
    // Gives the player the engine's current output settings and effects;
    // only what differs from what the player already has is sent, since
    // changing the driver or device restarts the player's sound.
    void applyAudioOutput();
    // What runs when a video plays to its end (the controller's next entry).
    void setNaturalEndHandler(std::function<void()> handler);
    // What runs when a video could not be opened or played (the controller
    // keeps it as the current entry): by then the service is inactive.
    void setFailureHandler(std::function<void(const QString& path)> handler);
    void setPlayerFactory(PlayerFactory factory);
    // Defaults to the desktop's file dialog.
    void setSubtitlePicker(FilePicker picker);

    // "file:///" + the path with "\" turned into "/"; a file URI stays as it is.
    static QString pathToUri(const QString& path);
    // English or captions, by language or title.
    static bool isEnglishOrCaptions(const PlayerTrackInfo& track);

    static constexpr const char* subtitleExtensions[] = {"srt", "ass", "ssa", "vtt", "sub"};

signals:
    void changed();
    void activeChanged();
    void currentPathChanged();
    void positionChanged();
    // A seek was asked of the player, to `positionMs` (however it was
    // started); not sent for ordinary progress.
    void seeked(qint64 positionMs);
    void durationChanged();
    void playingChanged();
    void volumeChanged();
    void mutedChanged();
    void externalSubtitleUriChanged();
    void subtitleTextChanged();
    void tracksChanged();
    void trackChanged();
    void outputChanged();

private:
    void _ensurePlayer();
    void _disposePlayer();
    void _autoSelectAudio();
    void _autoSelectSubtitle();
    void _onTracks(const PlayerTrackList& tracks);
    // Each notifies only when the value really changes.
    void _setActive(bool active);
    void _setCurrentPath(std::optional<QString> path);
    void _setPosition(qint64 ms);
    void _setDuration(qint64 ms);
    void _setPlaying(bool playing);
    void _setTracks(const PlayerTrackList& tracks);
    void _setTrack(const PlayerTrackSelection& track);
    void _setExternalSubtitleUri(std::optional<QString> uri);
    void _setSubtitleText(const QString& text);
    // Back to "nothing loaded", notifying what changed.
    void _reset();
    // The video could not be played: nothing is loaded any more, and the
    // failure handler is told.
    void _fail();
    QCoro::Task<> _browseExternalSubtitle();

    QPointer<VideoPlayer> _player;
    QPointer<VideoOutputController> _controller;
    AudioLink _audio;
    std::function<void()> _onNaturalEnd;
    std::function<void(const QString&)> _onFailure;
    QList<QMetaObject::Connection> _subscriptions;
    std::optional<QString> _currentPath;
    bool _active = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    bool _playing = false;
    bool _ownMuted = false;
    double _ownVolume = 1.0;
    // What was last notified and last given to the player.
    double _shownVolume = 1.0;
    bool _shownMuted = false;
    std::optional<double> _playerVolume;
    PlayerTrackList _tracks;
    PlayerTrackSelection _track;
    std::optional<QString> _externalSubtitleUri;
    QString _subtitleText;
    bool _audioTrackAutoSelected = false;
    bool _subtitleTrackAutoSelected = false;
    PlayerFactory _factory;
    FilePicker _pickSubtitle;
    quint64 _openGeneration = 0;
    QHash<QString, QString> _appliedOutput; // what the current player was given
};

// QML's VideoService is the registry's instance (see ServiceRegistry::forQml).
struct VideoServiceForQml {
    Q_GADGET
    QML_FOREIGN(VideoService)
    QML_NAMED_ELEMENT(VideoService)
    QML_SINGLETON
public:
    static VideoService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<VideoService>(); }
};
