#pragma once

#include <QImage>
#include <QMutex>
#include <QQuickImageResponse>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

// One cover request of the artwork provider. The fetch on the UI thread and
// the decode in the pool hold its Job, never the response itself: the engine
// may delete the response once it has finished or been cancelled, or at any
// moment while it is torn down, and the Job outlives it.
class ArtworkImageResponse : public QQuickImageResponse {
public:
    class Job {
    public:
        Job(QString path, QSize requestedSize) : _path(std::move(path)), _requestedSize(requestedSize) {}

        const QString& path() const { return _path; }
        QSize requestedSize() const { return _requestedSize; }
        bool isCancelled() const { return _cancelled.load(std::memory_order_acquire); }
        bool isFinished() const;
        // Hands the result to the response, when it still exists, and emits
        // finished(); only the first call counts. A cancelled request drops
        // the result but still finishes, so the engine can let it go.
        void finish(QImage image, QString errorString = {});

    private:
        friend class ArtworkImageResponse;

        const QString _path;
        const QSize _requestedSize;
        std::atomic_bool _cancelled = false;
        // Recursive: a slot connected directly to finished() may read the
        // result or delete the response while finish() still holds it.
        mutable QRecursiveMutex _mutex;
        ArtworkImageResponse* _response = nullptr;
        bool _finished = false;
    };

    explicit ArtworkImageResponse(std::shared_ptr<Job> job);
    ~ArtworkImageResponse() override;

    const std::shared_ptr<Job>& job() const { return _job; }

    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;
    void cancel() override;

private:
    std::shared_ptr<Job> _job;
    QImage _image;
    QString _errorString;
};
