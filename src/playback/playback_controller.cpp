#include "playback/playback_controller.h"

#include "utils/async.h"
#include "playback/audio_service.h"
#include "playback/track_queue.h"
#include "playback/queue_order.h"
#include "playback/video_playback.h"

#include <QDebug>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

PlaybackController::PlaybackController(QObject* parent) : QObject(parent) {}
PlaybackController::~PlaybackController() = default;

void PlaybackController::setServices(AudioService* audio, VideoPlayback* video, TrackQueue* queue) {
    disconnect(_audioChanged);
    disconnect(_audioFailed);
    _audio = audio;
    _video = video;
    _queue = queue;
    if (_audio) {
        _audioChanged = connect(_audio, &AudioService::changed, this, &PlaybackController::syncCurrentPath);
        // After the failed play has unwound, like the end of a track.
        _audioFailed = connect(_audio, &AudioService::loadFailed, this, &PlaybackController::_onLoadFailed,
                               Qt::QueuedConnection);
    }
    syncCurrentPath();
}

void PlaybackController::syncCurrentPath() {
    const QString path = currentPath().value_or(QString());
    // While a play hands over, the "nothing loaded" in between is not shown;
    // the new path is, as soon as the engine has taken it (a stream's long
    // before it starts to sound).
    if (_pathHolds > 0 && path.isEmpty())
        return;
    if (path == _shownPath)
        return;
    _shownPath = path;
    emit currentPathChanged();
}

QCoro::Task<> PlaybackController::play(QString path) {
    // What the user asks for: no natural advance is under way any more.
    _advance.reset();
    return _play(std::move(path));
}

QCoro::Task<> PlaybackController::_play(QString path) {
    if (!_queue)
        co_return;
    const std::optional<Track> track = _queue->trackForPath(path);
    if (!track)
        co_return;
    // Handing over from one engine to the other passes through "nothing
    // loaded": the path shown changes once, when the new engine has it.
    // The hold ends with the play; a play that failed shows what is left.
    struct PathHold {
        QPointer<PlaybackController> controller;
        explicit PathHold(PlaybackController* c) : controller(c) { ++c->_pathHolds; }
        ~PathHold() {
            if (controller && --controller->_pathHolds == 0)
                controller->syncCurrentPath();
        }
    } hold(this);
    if (track->isVideo) {
        if (_audio)
            co_await _audio->stop();
        if (!_video)
            co_return;
        try {
            co_await _video->playSingle(path);
        } catch (const std::exception& e) {
            // The video engine has reported it (onVideoFailed).
            qDebug().noquote() << QStringLiteral("PlaybackController.play: ") + QString::fromUtf8(e.what());
        }
        co_return;
    }
    if (_video)
        co_await _video->stop();
    if (_audio)
        co_await _audio->play(path);
}

void PlaybackController::playPath(const QString& path) { fireAndForget(play(path), QStringLiteral("PlaybackController.play")); }

void PlaybackController::_start(const QString& path, bool natural) {
    if (natural) {
        if (!_advance)
            _advance = Advance{};
        _advance->path = path;
    } else {
        _advance.reset();
    }
    fireAndForget(_play(path), QStringLiteral("PlaybackController.play"));
}

bool PlaybackController::_take(const QueueOrder::Step& step, const QList<Track>& queue, bool natural) {
    if (step.kind == QueueOrder::Step::Kind::entry) {
        _start(queue[step.index].path, natural);
        return true;
    }
    if (step.kind == QueueOrder::Step::Kind::replay) {
        if (const std::optional<QString> current = currentPath()) {
            _start(*current, natural);
            return true;
        }
    }
    return false;
}

std::optional<QString> PlaybackController::currentPath() const {
    if (_video && _video->isActive())
        return _video->loadedPath();
    return _audio ? _audio->currentPath() : std::nullopt;
}

void PlaybackController::next() {
    if (!_queue)
        return;
    const QList<Track> q = _queue->queue();
    if (q.isEmpty())
        return;
    const RepeatMode repeat = _audio ? _audio->repeatMode() : RepeatMode::off;
    _take(QueueOrder::next(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat), q, false);
}

void PlaybackController::previous() {
    const bool video = _video && _video->isActive();
    const qint64 position = video ? _video->positionUs() : (_audio ? _audio->position() : 0);
    if (position / 1000000 >= 2) {
        if (video)
            _video->seek(0);
        else if (_audio)
            _audio->seek(0, false);
        return;
    }
    if (!_queue)
        return;
    const QList<Track> q = _queue->queue();
    if (q.isEmpty())
        return;
    const RepeatMode repeat = _audio ? _audio->repeatMode() : RepeatMode::off;
    _take(QueueOrder::previous(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat), q, false);
}

void PlaybackController::onNaturalEnd() {
    // An entry played to its end: the count of entries passed over starts
    // again.
    _advance.reset();
    const QList<Track> q = _queue ? _queue->queue() : QList<Track>{};
    if (!q.isEmpty()) {
        const RepeatMode repeat = _audio ? _audio->repeatMode() : RepeatMode::off;
        if (_take(QueueOrder::afterEnd(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat), q,
                  true))
            return;
    }
    fireAndForget(_endOfQueue(), QStringLiteral("PlaybackController.endOfQueue"));
}

// A video that was the last entry leaves no player behind: the screens show
// the stopped state, from which play starts the queue again.
QCoro::Task<> PlaybackController::_endOfQueue() {
    QPointer<PlaybackController> self(this);
    if (_video && _video->isActive())
        co_await _video->stop();
    if (self && _audio)
        _audio->enterEndOfQueueState();
}

void PlaybackController::onVideoFailed(const QString& path) {
    if (_audio)
        _audio->markUnplayable(path);
}

void PlaybackController::_onLoadFailed(const QString& path) {
    // Only an entry a natural advance went to is passed over; one the user
    // asked for stays, and their next, previous or play goes on from it.
    if (!_advance || _advance->path != path || currentPath() != path)
        return;
    _passOver(path);
}

void PlaybackController::_passOver(const QString& path) {
    const QList<Track> q = _queue ? _queue->queue() : QList<Track>{};
    if (q.isEmpty() || ++_advance->failures >= q.size()) {
        _advance.reset(); // every entry failed: stay on the last one
        return;
    }
    // Repeat one would only try the same file again.
    RepeatMode repeat = _audio ? _audio->repeatMode() : RepeatMode::off;
    if (repeat == RepeatMode::one)
        repeat = RepeatMode::off;
    const QueueOrder::Step step = QueueOrder::afterEnd(int(q.size()), QueueOrder::indexOf(q, path), repeat);
    if (!_take(step, q, true)) {
        _advance.reset();
        fireAndForget(_endOfQueue(), QStringLiteral("PlaybackController.endOfQueue"));
    }
}

QCoro::Task<> PlaybackController::stop() {
    if (_video && _video->isActive())
        co_await _video->stop();
    if (_audio && (_audio->state() == AudioPlayerState::playing || _audio->state() == AudioPlayerState::paused))
        co_await _audio->stop();
}
