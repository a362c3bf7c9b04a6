/*
 * Keeps one length per path for the library's size column, filled either at once for a single
 * drawn cell or in batches on a worker thread. `request` records paths in `_reading` so a later
 * request skips them. `_gather` runs the reader off the UI thread and, back on it, moves each path
 * from `_reading` into `_lengths` and emits `arrived` with the batch. The reader is a replaceable
 * function that is copied into the worker, so a later `setReader` leaves a running batch
 * unchanged.
 */
#include "modules/main/library/file_size_cache.h"

#include "utils/async.h"
#include "utils/media_files.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

FileSizeCache::FileSizeCache(QObject* parent) : QObject(parent), _reader(&FileSizeCache::readLength) {}

// A stream link has no file to query. A directory or a missing path also gives 0, which the size
// cell shows as a dash.
qint64 FileSizeCache::readLength(const QString& path) {
    if (MediaFiles::isStreamUrl(path))
        return 0;
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

std::optional<qint64> FileSizeCache::cached(const QString& path) const {
    const auto it = _lengths.constFind(path);
    if (it == _lengths.constEnd())
        return std::nullopt;
    return *it;
}

qint64 FileSizeCache::lengthNow(const QString& path) {
    if (const std::optional<qint64> known = cached(path))
        return *known;
    const qint64 length = _reader(path);
    _lengths.insert(path, length);
    return length;
}

void FileSizeCache::request(const QStringList& paths) {
    QStringList wanted;
    for (const QString& path : paths) {
        // A path that is already known or already being read is skipped, so repeated sort requests
        // for the same rows start no duplicate reads.
        if (_lengths.contains(path) || _reading.contains(path))
            continue;
        _reading.insert(path);
        wanted << path;
    }
    if (!wanted.isEmpty())
        fireAndForget(_gather(std::move(wanted)), QStringLiteral("file sizes"));
}

QCoro::Task<> FileSizeCache::_gather(QStringList paths) {
    QPointer<FileSizeCache> self(this);
    const Reader reader = _reader;
    // Off the UI thread: thousands of file-system queries on a slow or
    // network drive would freeze the window.
    QFuture<QList<qint64>> reading = QtConcurrent::run([paths, reader] {
        QList<qint64> lengths;
        lengths.reserve(paths.size());
        for (const QString& path : paths)
            lengths << reader(path);
        return lengths;
    });
    const QList<qint64> lengths = co_await reading;
    // If the cache was destroyed while the worker ran, the coroutine ends here without touching
    // any member.
    if (!self)
        co_return;
    QStringList done;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        _reading.remove(paths[i]);
        // A drawn cell may have read it meanwhile; either value is current.
        if (!_lengths.contains(paths[i]))
            _lengths.insert(paths[i], lengths[i]);
        done << paths[i];
    }
    emit arrived(done);
}
