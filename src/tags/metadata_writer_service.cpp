/*
 * Hands tag writes to a worker object on its own thread, started by the first write. Each request
 * carries a new id, each waiting writeTags coroutine resumes on every answer and returns only on
 * its own id, and dispose stops the thread and cuts the worker off, so writes still waiting stay
 * suspended.
 */
#include "tags/metadata_writer_service.h"

#include "utils/ffmpeg_locator.h"
#include "utils/media_files.h"
#include "tags/tag_write_worker.h"

#include <QThread>

#include <qcoro/qcorosignal.h>

MetadataWriterService::MetadataWriterService(std::optional<QString> ffmpegPath, QObject* parent)
    : QObject(parent), ffmpegPath(std::move(ffmpegPath)) {
    // Registered so that requests and results can cross threads through the queued connections.
    qRegisterMetaType<TagWriteRequest>();
    qRegisterMetaType<WriteResult>();
}

MetadataWriterService::~MetadataWriterService() {
    dispose();
}

QString MetadataWriterService::extOf(const QString& path) {
    const QString ext = MediaFiles::extension(path);
    return ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
}

bool MetadataWriterService::isWritableExtension(const QString& extension) {
    // Raw AAC streams are not among them: the tag writer has no way to
    // store tags in one.
    static const QStringList writable{".mp3", ".m4a",  ".mp4",  ".flac", ".wav",
                                      ".ogg", ".opus", ".aiff", ".aif",  ".wma"};
    return writable.contains(extension);
}

bool MetadataWriterService::canWriteFile(const QString& path) {
    return isWritableExtension(extOf(path)) && !FfmpegLocator::resolve().isEmpty();
}

void MetadataWriterService::_startWorker() {
    _thread = new QThread();
    _thread->setObjectName(QStringLiteral("TagWriter"));
    // Created without a parent, because an object with a parent cannot be moved to another thread;
    // it shares _abort with this service.
    _worker = new TagWriteWorker(_abort, TagFileWriter::Timeouts());
    _worker->moveToThread(_thread);
    connect(this, &MetadataWriterService::_request, _worker, &TagWriteWorker::process, Qt::QueuedConnection);
    connect(_worker, &TagWriteWorker::answered, this, &MetadataWriterService::_answer, Qt::QueuedConnection);
    _thread->start();
}

QCoro::Task<WriteResult> MetadataWriterService::writeTags(QString path, TagMap tags,
                                                          std::optional<QByteArray> artwork,
                                                          bool artworkPresent) {
    // dbOnly is also the answer after dispose and when the FFmpeg path is unknown or empty.
    if (!isWritableExtension(extOf(path)) || !ffmpegPath || ffmpegPath->isEmpty() || _disposed)
        co_return WriteResult{Sonavell::WriteStatus::dbOnly, std::nullopt};
    if (!_thread)
        _startWorker();
    const quint64 id = ++_nextId;
    emit _request(id, TagWriteRequest{*ffmpegPath, path, tags, artwork, artworkPresent});
    // Answers come in request order; each waiting write takes its own.
    for (;;) {
        // The answer comes back through the event loop, so this wait has begun before the answer
        // to the request just emitted can be delivered.
        const auto [answerId, result] = co_await qCoro(this, &MetadataWriterService::_answer);
        if (answerId == id)
            co_return result;
    }
}

void MetadataWriterService::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    if (!_thread)
        return;
    _abort->store(true);
    // Disconnected first, so an answer the worker has already queued does not reach the waiting
    // writes.
    disconnect(_worker, nullptr, this, nullptr);
    _thread->quit();
    // Blocks until the worker thread has ended; only then may the worker be deleted from this
    // thread.
    _thread->wait();
    delete _worker;
    delete _thread;
    _worker = nullptr;
    _thread = nullptr;
}
