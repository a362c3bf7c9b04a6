#pragma once

#include "tags/tag_write_request.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// Writes the tags (and the cover) of one audio file, synchronously, the way
// the tag-writing worker does it: FFmpeg rewrites the file into a temporary
// file beside it; the audio checksum of the result must equal the source's;
// the result must be readable and hold the fields asked for; then it takes
// the source's place by an atomic rename while a backup keeps the source.
// A leftover of a write that was cut off is settled first, and a backup is
// only ever discarded once the file at the path is known to be complete.
class TagFileWriter {
public:
    using Timeouts = TagWriteTimeouts;

    // `abort` (may be null) is polled while FFmpeg runs; once set, FFmpeg is
    // killed and the write is abandoned with the source file in place.
    explicit TagFileWriter(std::shared_ptr<std::atomic_bool> abort = {}, Timeouts timeouts = Timeouts());

    WriteResult write(const TagWriteRequest& request);

    // The FFmpeg rewrite argument list.
    static QStringList rewriteArguments(const QString& source, const QString& output,
                                        const std::optional<QString>& coverInput, bool removePicture,
                                        const TagMap& tags, const QString& extension);
    static QStringList checksumArguments(const QString& file);
    // Field name -> FFmpeg metadata key; empty for a name without one.
    static QString ffmpegKey(const QString& field);
    static bool isOggFamily(const QString& extension);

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
