#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The lengths of the library's files for the size column and the size sort,
// kept for the whole run: an entry is made on the first request for a path
// and never refreshed; a length that cannot be read (a missing file, a stream
// link) is 0.
//
// A drawn cell may read its one length on the UI thread. A sort needs every
// shown row's length: those are read on a worker, and `arrived` tells the
// rows when they are in, so that the sort is applied then. UI thread only.
class FileSizeCache : public QObject {
    Q_OBJECT
public:
    // Reads one length; runs on whichever thread asks (tests count where).
    using Reader = std::function<qint64(const QString&)>;

    explicit FileSizeCache(QObject* parent = nullptr);

    // The real reader: 0 for stream links and for what is not a readable file.
    static qint64 readLength(const QString& path);
    void setReader(Reader reader) { _reader = std::move(reader); }

    std::optional<qint64> cached(const QString& path) const;
    // For one drawn cell: the cached length, else read now and kept.
    qint64 lengthNow(const QString& path);
    // Reads the lengths of the paths not yet known (nor being read) on a
    // worker; `arrived` follows with them once they are in the cache.
    void request(const QStringList& paths);
    // How many requested lengths are still being read.
    int pending() const { return int(_reading.size()); }

signals:
    void arrived(const QStringList& paths);

private:
    QCoro::Task<> _gather(QStringList paths);

    Reader _reader;
    QHash<QString, qint64> _lengths;
    QSet<QString> _reading;
};
