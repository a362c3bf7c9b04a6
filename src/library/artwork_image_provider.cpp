#include "library/artwork_image_provider.h"

#include "library/artwork_image_response.h"
#include "library/library_service.h"
#include "utils/async.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <deque>

namespace {

// The longest stretch the UI thread spends fetching covers before it lets
// input, timers and painting in again; a full table of requests then costs
// a few short slices instead of one long stall.
constexpr qint64 fetchSliceNs = 500'000;

using Job = ArtworkImageResponse::Job;

// How a cover of `source` pixels is read for `requested`: the size to scale
// to, and the part of the scaled picture to keep (null: all of it).
struct Plan {
    QSize scaled;
    QRect clip;
    QSize result() const { return clip.isNull() ? scaled : clip.size(); }
};

Plan planFor(QSize source, QSize requested) {
    const int w = std::max(0, requested.width());
    const int h = std::max(0, requested.height());
    Plan plan;
    if (w > 0 && h > 0 && w == h) {
        plan.scaled = source.scaled(requested, Qt::KeepAspectRatioByExpanding);
        plan.scaled = plan.scaled.expandedTo(requested);
        plan.clip = QRect((plan.scaled.width() - w) / 2, (plan.scaled.height() - h) / 2, w, h);
    } else if (w > 0 && h > 0) {
        plan.scaled = source.scaled(requested, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    } else if (w > 0) {
        plan.scaled = QSize(w, std::max(1, qRound(double(source.height()) * w / source.width())));
    } else if (h > 0) {
        plan.scaled = QSize(std::max(1, qRound(double(source.width()) * h / source.height())), h);
    } else {
        plan.scaled = source;
    }
    return plan;
}

} // namespace

struct ArtworkImageProvider::Core {
    // Read on the UI thread only.
    QPointer<LibraryService> library;
    bool useRegistry = false;
    Decoder decoder = &ArtworkImageProvider::decode;

    QMutex mutex; // guards the two below; requests arrive on the engine's loader thread
    std::deque<std::shared_ptr<Job>> pending;
    bool drainPosted = false;

    QThreadPool pool;

    Core() { pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4)); }

    ~Core() {
        // The engine let the provider go: what was never fetched ends here,
        // and the pool's destructor waits for the decodes in flight.
        std::deque<std::shared_ptr<Job>> left;
        {
            QMutexLocker lock(&mutex);
            left.swap(pending);
        }
        for (const std::shared_ptr<Job>& job : left)
            job->finish({}, QStringLiteral("The artwork provider was closed"));
    }

    static void postDrain(const std::weak_ptr<Core>& weak) {
        // The application object lives on the UI thread for as long as any
        // engine does.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] { drain(weak); }, Qt::QueuedConnection);
    }

    // Runs on the UI thread: takes requests in arrival order, reads their
    // bytes and hands them to the pool, until the slice is used up.
    static void drain(const std::weak_ptr<Core>& weak) {
        const std::shared_ptr<Core> core = weak.lock();
        if (!core)
            return;
        QElapsedTimer slice;
        slice.start();
        LibraryService* library = core->useRegistry ? ServiceRegistry::get<LibraryService>() : core->library.data();
        for (;;) {
            std::shared_ptr<Job> job;
            {
                QMutexLocker lock(&core->mutex);
                if (core->pending.empty()) {
                    core->drainPosted = false;
                    return;
                }
                if (slice.nsecsElapsed() > fetchSliceNs) {
                    postDrain(weak);
                    return;
                }
                job = std::move(core->pending.front());
                core->pending.pop_front();
            }
            fireAndForget(fetch(weak, std::move(job), library), QStringLiteral("ArtworkImageProvider.fetch"));
        }
    }

    // A cached cover is handed to the pool at once; a new one is read in
    // pieces over a few turns first. Holds the provider only between turns
    // of its own, never across one.
    static QCoro::Task<> fetch(std::weak_ptr<Core> weak, std::shared_ptr<Job> job, QPointer<LibraryService> from) {
        if (job->isCancelled()) {
            job->finish({});
            co_return;
        }
        if (!from) {
            job->finish({}, QStringLiteral("No library to read artwork from"));
            co_return;
        }
        QByteArray bytes = co_await from->readArtwork(job->path());
        const std::shared_ptr<Core> core = weak.lock();
        if (!core) {
            job->finish({}, QStringLiteral("The artwork provider was closed"));
            co_return;
        }
        if (bytes.isEmpty()) {
            job->finish({}, QStringLiteral("No artwork for %1").arg(job->path()));
            co_return;
        }
        // The task holds the job and the bytes, never the provider.
        core->pool.start([job, bytes = std::move(bytes), decode = core->decoder] {
            if (job->isCancelled()) {
                job->finish({});
                return;
            }
            QString error;
            QImage image = decode(bytes, job->requestedSize(), &error);
            if (image.isNull() && error.isEmpty())
                error = QStringLiteral("Cannot decode the artwork of %1").arg(job->path());
            job->finish(std::move(image), std::move(error));
        });
    }
};

ArtworkImageProvider::ArtworkImageProvider(LibraryService* library) : _core(std::make_shared<Core>()) {
    _core->library = library;
    _core->useRegistry = library == nullptr;
}

ArtworkImageProvider::~ArtworkImageProvider() = default;

QQuickImageResponse* ArtworkImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto job = std::make_shared<Job>(pathFromId(id), requestedSize);
    auto* response = new ArtworkImageResponse(job);
    bool post = false;
    {
        QMutexLocker lock(&_core->mutex);
        _core->pending.push_back(std::move(job));
        post = !std::exchange(_core->drainPosted, true);
    }
    if (post)
        Core::postDrain(_core);
    return response;
}

void ArtworkImageProvider::setDecoder(Decoder decoder) {
    _core->decoder = decoder ? std::move(decoder) : Decoder(&ArtworkImageProvider::decode);
}

void ArtworkImageProvider::install(QQmlEngine* engine, LibraryService* library) {
    engine->addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider(library));
}

QString ArtworkImageProvider::urlFor(const QString& path, quint32 revision) {
    return QStringLiteral("image://artwork/") + QString::fromLatin1(QUrl::toPercentEncoding(path)) +
           QStringLiteral("?rev=") + QString::number(revision);
}

QString ArtworkImageProvider::pathFromId(const QString& id) {
    // Every '?' of the path itself was encoded, so the last one starts the
    // revision; the engine may have decoded other escapes already.
    const qsizetype query = id.lastIndexOf(QLatin1Char('?'));
    const QString encoded = query < 0 ? id : id.left(query);
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

QImage ArtworkImageProvider::decode(const QByteArray& bytes, QSize requestedSize, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Scaling inside the reader lets JPEG decode at a fraction of its size.
    const QSize source = reader.size();
    if (source.isValid() && !source.isEmpty()) {
        const Plan plan = planFor(source, requestedSize);
        reader.setScaledSize(plan.scaled);
        if (!plan.clip.isNull())
            reader.setScaledClipRect(plan.clip);
    }
    QImage image;
    if (!reader.read(&image)) {
        if (error)
            *error = QStringLiteral("Cannot decode artwork: %1").arg(reader.errorString());
        return {};
    }
    // A format that gives no size before decoding comes out whole.
    const Plan plan = planFor(image.size(), requestedSize);
    if (image.size() != plan.result()) {
        image = image.scaled(plan.scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!plan.clip.isNull())
            image = image.copy(plan.clip);
    }
    return image;
}
