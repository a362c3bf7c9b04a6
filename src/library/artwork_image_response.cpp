#include "library/artwork_image_response.h"

#include <QMutexLocker>
#include <QQuickTextureFactory>

bool ArtworkImageResponse::Job::isFinished() const {
    QMutexLocker lock(&_mutex);
    return _finished;
}

void ArtworkImageResponse::Job::finish(QImage image, QString errorString) {
    QMutexLocker lock(&_mutex);
    if (_finished)
        return;
    _finished = true;
    if (!_response)
        return;
    if (!isCancelled()) {
        _response->_image = std::move(image);
        _response->_errorString = std::move(errorString);
    }
    // Emitted under the lock so that the response cannot be deleted from
    // another thread half-way; the engine's connection is queued, so no
    // foreign code runs here.
    emit _response->finished();
}

ArtworkImageResponse::ArtworkImageResponse(std::shared_ptr<Job> job) : _job(std::move(job)) {
    QMutexLocker lock(&_job->_mutex);
    _job->_response = this;
}

ArtworkImageResponse::~ArtworkImageResponse() {
    QMutexLocker lock(&_job->_mutex);
    _job->_response = nullptr;
    // Nobody waits for a deleted response: the work still queued is skipped.
    _job->_cancelled.store(true, std::memory_order_release);
}

QQuickTextureFactory* ArtworkImageResponse::textureFactory() const {
    QMutexLocker lock(&_job->_mutex);
    return QQuickTextureFactory::textureFactoryForImage(_image);
}

QString ArtworkImageResponse::errorString() const {
    QMutexLocker lock(&_job->_mutex);
    return _errorString;
}

void ArtworkImageResponse::cancel() {
    // finished() still follows, from whichever step sees the flag first.
    _job->_cancelled.store(true, std::memory_order_release);
}
