#pragma once

#include "tags/tag_file_writer.h"
#include "tags/tag_write_request.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

class QThread;
class TagWriteWorker;

// Writes tags into audio files on a background worker, one file at a time,
// answering in request order. Formats it cannot write, and a missing FFmpeg
// (which checks the audio before and after), give `dbOnly` without touching
// the file.
class MetadataWriterService : public QObject {
    Q_OBJECT
public:
    explicit MetadataWriterService(std::optional<QString> ffmpegPath, QObject* parent = nullptr);
    ~MetadataWriterService() override;

    std::optional<QString> ffmpegPath;

    QCoro::Task<WriteResult> writeTags(QString path, TagMap tags, std::optional<QByteArray> artwork,
                                       bool artworkPresent);

    // The path's extension is writable and an FFmpeg command is known.
    static bool canWriteFile(const QString& path);
    // MediaFiles::extension with its dot ("/m/a.FLAC" -> ".flac"); empty when the file name has no dot.
    static QString extOf(const QString& path);
    static bool isWritableExtension(const QString& extension);

    // Stops the worker: FFmpeg is killed, pending writes are never answered.
    void dispose();

private:
    // The queued messages to and from the worker thread.
    Q_SIGNAL void _request(quint64 id, TagWriteRequest request);
    Q_SIGNAL void _answer(quint64 id, WriteResult result);

    void _startWorker();

    QThread* _thread = nullptr;
    TagWriteWorker* _worker = nullptr;
    std::shared_ptr<std::atomic_bool> _abort = std::make_shared<std::atomic_bool>(false);
    quint64 _nextId = 0;
    bool _disposed = false;
};
