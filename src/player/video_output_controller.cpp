#include "video_output_controller.h"

#include <QMetaObject>
#include <QPointer>

VideoOutputController::VideoOutputController(mpv_handle* handle, QObject* parent)
    : QObject(parent), _state(std::make_shared<RenderState>()) {
    _state->handle = handle;
}

VideoOutputController::~VideoOutputController() = default;

void VideoOutputController::release() {
    bool freeNow = false;
    {
        std::lock_guard lock(_state->mutex);
        _state->releasing = true;
        freeNow = _state->context == nullptr;
        if (freeNow)
            _state->handle = nullptr;
    }
    if (freeNow)
        notifyReleased();
    else
        emit releaseRequested();
}

bool VideoOutputController::isReleased() const {
    std::lock_guard lock(_state->mutex);
    return _state->releasing && _state->context == nullptr;
}

void VideoOutputController::notifyFrame() {
    QMetaObject::invokeMethod(this, &VideoOutputController::frameReady, Qt::QueuedConnection);
}

void VideoOutputController::notifyReleased() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_releasedEmitted)
                return;
            _releasedEmitted = true;
            emit released();
        },
        Qt::QueuedConnection);
}
