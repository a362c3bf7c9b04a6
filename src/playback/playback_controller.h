#pragma once

#include "library/track.h"
#include "playback/queue_order.h"
#include "utils/service_registry.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class AudioService;
class TrackQueue;
class VideoPlayback;

// Turns a request to play a path, to go to the next or previous track, or the
// end of a track into work for the right engine, walking the library's play
// queue by the audio engine's repeat mode. Keeps no queue position of its own:
// the current entry is found by looking up the current path each time.
class PlaybackController : public QObject {
    Q_OBJECT
    // The video's path while a video plays, else the audio engine's; empty
    // when nothing is loaded.
    Q_PROPERTY(QString currentPath READ currentPathText NOTIFY currentPathChanged)
public:
    explicit PlaybackController(QObject* parent = nullptr);
    ~PlaybackController() override;

    // Not owned: the wiring passes the library's queue, tests their own.
    void setServices(AudioService* audio, VideoPlayback* video, TrackQueue* queue);

    QCoro::Task<> play(QString path);
    Q_INVOKABLE void playPath(const QString& path);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void onNaturalEnd();
    // The video engine could not open or play `path`: it stays the current
    // entry, held by the audio engine as one that failed there.
    void onVideoFailed(const QString& path);
    QCoro::Task<> stop();
    std::optional<QString> currentPath() const;
    QString currentPathText() const { return _shownPath; }
    // Either engine may have loaded something else: notifies when the
    // current path really changed. The audio engine is followed from
    // setServices on; the wiring forwards the video service's changes.
    void syncCurrentPath();

signals:
    void currentPathChanged();

private:
    // Hands `path` to the engine for its kind.
    QCoro::Task<> _play(QString path);
    // Starts `path`; `natural` when the previous entry ended by itself, so
    // that an entry that cannot be played is passed over.
    void _start(const QString& path, bool natural);
    // Plays where `step` leads; false when it leads nowhere (a replay with
    // nothing loaded included).
    bool _take(const QueueOrder::Step& step, const QList<Track>& queue, bool natural);
    void _onLoadFailed(const QString& path);
    void _passOver(const QString& path);
    QCoro::Task<> _endOfQueue();

    QPointer<AudioService> _audio;
    QMetaObject::Connection _audioChanged;
    QMetaObject::Connection _audioFailed;
    // The entry a natural advance went to, and how many in a row of those
    // could not be played: once that is the whole queue, nothing is left
    // to pass over to.
    struct Advance {
        QString path;
        int failures = 0;
    };
    std::optional<Advance> _advance;
    QString _shownPath;
    int _pathHolds = 0; // plays handing over between the engines
    VideoPlayback* _video = nullptr;
    TrackQueue* _queue = nullptr;
};

// QML's PlaybackController is the registry's instance (see ServiceRegistry::forQml).
struct PlaybackControllerForQml {
    Q_GADGET
    QML_FOREIGN(PlaybackController)
    QML_NAMED_ELEMENT(PlaybackController)
    QML_SINGLETON
public:
    static PlaybackController* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<PlaybackController>(); }
};
