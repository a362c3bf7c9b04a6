#pragma once

#include "tags/tag_write_request.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// Writes the tags (and the cover) of one audio file, synchronously, the way
// the tag-writing worker does it: a copy of the file beside it is edited in
// place by the tag reader's own writer, which leaves the audio and every tag
// it is not asked to change alone; the copy's audio checksum must equal the
// source's, it must read back the asked fields, and FFmpeg must read every
// other tag of it as before; then it takes the source's place by an atomic
// rename while a backup keeps the source. A leftover of a write that was cut
// off is settled first, and a backup is only ever discarded once the file at
// the path is known to be complete. The copy and the backup carry names that
// no import takes for media ("<path>.tagtmp", "<path>.tagbak").
class TagFileWriter {
public:
    using Timeouts = TagWriteTimeouts;

    // `abort` (may be null) is polled while FFmpeg runs; once set, FFmpeg is
    // killed and the write is abandoned with the source file in place.
    explicit TagFileWriter(std::shared_ptr<std::atomic_bool> abort = {}, Timeouts timeouts = Timeouts());

    WriteResult write(const TagWriteRequest& request);

    static QStringList checksumArguments(const QString& file);
    static QString temporaryPathOf(const QString& path);
    static QString backupPathOf(const QString& path);

    // The audio checksum of `file`, none when it cannot be computed.
    std::optional<QString> audioChecksum(const QString& ffmpeg, const QString& file);

private:
    struct Run {
        bool started = false;
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run _run(const QString& program, const QStringList& args, int timeoutMs);
    // Settles what a cut-off write left beside `path`; a message when a
    // backup had to be kept because neither copy could be checked.
    std::optional<QString> _recover(const QString& ffmpeg, const QString& path, const QString& extension);

    std::shared_ptr<std::atomic_bool> _abort;
    Timeouts _timeouts;
};
