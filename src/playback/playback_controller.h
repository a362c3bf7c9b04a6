#pragma once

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
    QPointer<AudioService> _audio;
    QMetaObject::Connection _audioChanged;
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
