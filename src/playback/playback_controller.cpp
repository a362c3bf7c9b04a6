#include "playback/playback_controller.h"

#include "utils/async.h"
#include "playback/audio_service.h"
#include "playback/track_queue.h"
#include "playback/queue_order.h"
#include "playback/video_playback.h"

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

namespace {
// Plays where `step` leads; false when it leads nowhere (a replay with
// nothing playing included).
bool take(PlaybackController& controller, const QueueOrder::Step& step, const QList<Track>& queue) {
    if (step.kind == QueueOrder::Step::Kind::entry) {
        controller.playPath(queue[step.index].path);
        return true;
    }
    if (step.kind == QueueOrder::Step::Kind::replay) {
        if (const std::optional<QString> current = controller.currentPath()) {
            controller.playPath(*current);
            return true;
        }
    }
    return false;
}
} // namespace

PlaybackController::PlaybackController(QObject* parent) : QObject(parent) {}
PlaybackController::~PlaybackController() = default;

void PlaybackController::setServices(AudioService* audio, VideoPlayback* video, TrackQueue* queue) {
    disconnect(_audioChanged);
    _audio = audio;
    _video = video;
    _queue = queue;
    if (_audio)
        _audioChanged = connect(_audio, &AudioService::changed, this, &PlaybackController::syncCurrentPath);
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
        if (_video)
            co_await _video->playSingle(path);
        co_return;
    }
    if (_video)
        co_await _video->stop();
    if (_audio)
        co_await _audio->play(path);
}

void PlaybackController::playPath(const QString& path) { fireAndForget(play(path), QStringLiteral("PlaybackController.play")); }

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
    take(*this, QueueOrder::next(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat), q);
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
    take(*this, QueueOrder::previous(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat), q);
}

void PlaybackController::onNaturalEnd() {
    const QList<Track> q = _queue ? _queue->queue() : QList<Track>{};
    if (!q.isEmpty()) {
        const RepeatMode repeat = _audio ? _audio->repeatMode() : RepeatMode::off;
        if (take(*this, QueueOrder::afterEnd(int(q.size()), QueueOrder::indexOf(q, currentPath()), repeat),
                 q))
            return;
    }
    if (_audio)
        _audio->enterEndOfQueueState();
}

QCoro::Task<> PlaybackController::stop() {
    if (_video && _video->isActive())
        co_await _video->stop();
    if (_audio && (_audio->state() == AudioPlayerState::playing || _audio->state() == AudioPlayerState::paused))
        co_await _audio->stop();
}
