#include "tags/tag_file_writer.h"

#include "tags/metadata_writer_service.h"
#include "tags/tag_readback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <stdexcept>
#include <system_error>

using Sonavell::WriteStatus;
namespace fs = std::filesystem;

namespace {

// Thrown when the worker is being stopped while FFmpeg runs.
struct Aborted {};

fs::path fsPath(const QString& path) {
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

bool exists(const QString& path) {
    std::error_code ec;
    return fs::exists(fsPath(path), ec);
}

void removeIfExists(const QString& path) {
    std::error_code ec;
    fs::remove(fsPath(path), ec);
}

// Atomic on one file system; replaces `to` when it exists.
void renameOver(const QString& from, const QString& to) {
    fs::rename(fsPath(from), fsPath(to));
}

WriteResult result(WriteStatus status, std::optional<QString> message = std::nullopt) {
    return WriteResult{status, std::move(message)};
}

const QStringList coverCapable{".mp3", ".m4a", ".mp4", ".flac", ".ogg", ".opus"};

} // namespace

TagFileWriter::TagFileWriter(std::shared_ptr<std::atomic_bool> abort, Timeouts timeouts)
    : _abort(std::move(abort)), _timeouts(timeouts) {}

QString TagFileWriter::ffmpegKey(const QString& field) {
    static const QHash<QString, QString> keys{
        {"title", "title"},     {"artist", "artist"},     {"album", "album"},
        {"genre", "genre"},     {"year", "date"},         {"trackNumber", "track"},
        {"discNumber", "disc"}, {"composer", "composer"}, {"comment", "comment"},
    };
    return keys.value(field);
}

bool TagFileWriter::isOggFamily(const QString& extension) {
    return extension == QLatin1String(".ogg") || extension == QLatin1String(".opus");
}

QStringList TagFileWriter::rewriteArguments(const QString& source, const QString& output,
                                            const std::optional<QString>& coverInput, bool removePicture,
                                            const TagMap& tags, const QString& extension) {
    QStringList args{"-y", "-v", "error", "-i", source};
    const bool ogg = isOggFamily(extension);
    if (ogg) {
        // The Ogg muxer takes no picture stream: the audio alone goes through
        // FFmpeg and the pictures are put back into the comment header after.
        args << "-map"
             << "0:a"
             << "-c"
             << "copy";
    } else if (coverInput && coverCapable.contains(extension)) {
        args << "-i" << *coverInput << "-map"
             << "0:a?"
             << "-map"
             << "1:v"
             << "-c"
             << "copy"
             << "-disposition:v:0"
             << "attached_pic";
    } else if (removePicture && coverCapable.contains(extension)) {
        args << "-map"
             << "0:a?"
             << "-c"
             << "copy";
    } else {
        args << "-map"
             << "0"
             << "-c"
             << "copy";
    }
    // Ogg keeps its tags with the audio stream, where they would win over
    // container-level ones.
    const QString metadataOption = ogg ? QStringLiteral("-metadata:s:a:0") : QStringLiteral("-metadata");
    for (const auto& [field, value] : tags) {
        const QString key = ffmpegKey(field);
        if (key.isEmpty())
            continue;
        args << metadataOption << key + QLatin1Char('=') + (value.isNull() ? QString() : value.toString());
    }
    if (extension == QLatin1String(".mp3") && coverInput)
        args << "-id3v2_version"
             << "3";
    if (extension == QLatin1String(".m4a") || extension == QLatin1String(".mp4"))
        args << "-movflags"
             << "+faststart";
    args << output;
    return args;
}

QStringList TagFileWriter::checksumArguments(const QString& file) {
    return {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"};
}

TagFileWriter::Run TagFileWriter::_run(const QString& program, const QStringList& args, int timeoutMs) {
    Run run;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    run.started = true;
    const QDeadlineTimer deadline(timeoutMs);
    bool finished = false;
    while (!finished) {
        if (_abort && _abort->load()) {
            process.kill();
            process.waitForFinished(5000);
            throw Aborted{};
        }
        if (deadline.hasExpired())
            break;
        finished =
            process.waitForFinished(int(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()))));
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
    }
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        run.exitCode = -1;
        run.err = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::optional<QString> TagFileWriter::audioChecksum(const QString& ffmpeg, const QString& file) {
    const Run run = _run(ffmpeg, checksumArguments(file), _timeouts.checksumMs);
    if (!run.started || run.exitCode != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(run.out).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> TagFileWriter::_recover(const QString& ffmpeg, const QString& path,
                                               const QString& extension) {
    const QString backup = path + ".tagbak";
    std::optional<QString> kept;
    try {
        if (exists(backup)) {
            if (!exists(path)) {
                renameOver(backup, path); // the write was cut off after moving the source away
            } else {
                // Both are there: the path holds either the finished result or
                // an interrupted copy. Only a complete file has the same audio.
                const auto current = audioChecksum(ffmpeg, path);
                const auto saved = audioChecksum(ffmpeg, backup);
                if (current && saved && *current == *saved)
                    removeIfExists(backup);
                else if (saved)
                    renameOver(backup, path);
                else
                    kept = QStringLiteral("a leftover backup could not be checked and was kept: ") + backup;
            }
        }
    } catch (const Aborted&) {
        throw;
    } catch (const std::exception&) {
        // settling leftovers is best effort
    }
    removeIfExists(path + ".tagtmp" + extension);
    removeIfExists(path + ".covertmp");
    return kept;
}

WriteResult TagFileWriter::write(const TagWriteRequest& request) {
    const QString extension = MetadataWriterService::extOf(request.path);
    // A symbolic link is written through: the link stays, its target changes.
    QString path = request.path;
    {
        std::error_code ec;
        if (fs::is_symlink(fsPath(path), ec)) {
            const fs::path target = fs::weakly_canonical(fsPath(path), ec);
            if (ec)
                return result(WriteStatus::missing);
#ifdef _WIN32
            path = QString::fromStdWString(target.wstring());
#else
            path = QFile::decodeName(QByteArray::fromStdString(target.string()));
#endif
        }
    }
    const QString temp = path + ".tagtmp" + extension;
    const QString backup = path + ".tagbak";
    const QString cover = path + ".covertmp";
    bool movedAway = false;

    try {
        if (auto kept = _recover(request.ffmpeg, path, extension))
            return result(WriteStatus::failed, kept);
        if (!exists(path))
            return result(WriteStatus::missing);
        {
            QFile probe(path);
            if (!probe.open(QIODevice::Append))
                return result(WriteStatus::readOnly);
        }
        const auto sourceSum = audioChecksum(request.ffmpeg, path);
        if (!sourceSum)
            return result(WriteStatus::dbOnly);

        const bool ogg = isOggFamily(extension);
        std::optional<QString> coverInput;
        if (request.artworkPresent && request.artwork) {
            QFile file(cover);
            if (!file.open(QIODevice::WriteOnly) || file.write(*request.artwork) != request.artwork->size())
                throw std::runtime_error("cannot write the cover picture: " +
                                         file.errorString().toStdString());
            coverInput = cover;
        }
        const bool removePicture = request.artworkPresent && !request.artwork;
        // Ogg pictures live in the comment header; keep them unless they change.
        QList<QByteArray> oggPictures;
        if (ogg && !request.artworkPresent)
            oggPictures = TagReadback::oggPictures(path);
        else if (ogg && request.artwork)
            oggPictures = {TagReadback::oggPictureBlock(*request.artwork)};

        const Run run = _run(request.ffmpeg,
                             rewriteArguments(path, temp, coverInput, removePicture, request.tags, extension),
                             _timeouts.rewriteMs);
        removeIfExists(cover);

        if (!(run.started && run.exitCode == 0 && exists(temp))) {
            removeIfExists(temp);
            return result(WriteStatus::failed, QStringLiteral("ffmpeg exit %1: %2")
                                                   .arg(run.exitCode)
                                                   .arg(QString::fromUtf8(run.err).trimmed()));
        }
        if (ogg)
            TagReadback::setOggPictures(temp, oggPictures);

        const auto resultSum = audioChecksum(request.ffmpeg, temp);
        if (!resultSum || *resultSum != *sourceSum) {
            removeIfExists(temp);
            return result(WriteStatus::failed,
                          QStringLiteral("audio integrity check failed (corruption prevented)"));
        }
        QStringList notKept;
        try {
            notKept = TagReadback::fieldsNotKept(temp, extension, request.tags);
            if (request.artwork && coverCapable.contains(extension)) {
                const auto pictures = TagReadback::pictureCount(temp, extension);
                if (pictures && *pictures == 0)
                    notKept << QStringLiteral("cover");
            }
        } catch (const std::exception& e) {
            removeIfExists(temp);
            return result(WriteStatus::failed,
                          QStringLiteral("result unreadable: ") + QString::fromUtf8(e.what()));
        }

        // The result keeps the source's permissions.
        {
            std::error_code ec;
            const auto perms = fs::status(fsPath(path), ec).permissions();
            if (!ec)
                fs::permissions(fsPath(temp), perms, ec);
        }

        // Swap. The backup is a second name for the source where the file
        // system allows it, so the path always holds a complete file and the
        // result replaces it in one atomic rename.
        {
            std::error_code ec;
            fs::remove(fsPath(backup), ec);
            fs::create_hard_link(fsPath(path), fsPath(backup), ec);
            if (ec) {
                renameOver(path, backup);
                movedAway = true;
            }
        }
        try {
            renameOver(temp, path);
        } catch (const fs::filesystem_error&) {
            // Another volume or a locked name: copy instead. The copy is not
            // atomic, so the backup stays until the copy is complete.
            movedAway = true;
            std::error_code ec;
            fs::remove(fsPath(path), ec);
            fs::copy_file(fsPath(temp), fsPath(path), fs::copy_options::overwrite_existing);
            removeIfExists(temp);
        }
        movedAway = false;
        removeIfExists(backup);
        if (!notKept.isEmpty())
            return result(WriteStatus::partial, QStringLiteral("not kept by the file format: ") +
                                                    notKept.join(QStringLiteral(", ")));
        return result(WriteStatus::ok);
    } catch (const Aborted&) {
        if (movedAway)
            try {
                renameOver(backup, path);
            } catch (const std::exception&) {
                return result(WriteStatus::failed, QStringLiteral("stopped"));
            }
        removeIfExists(temp);
        removeIfExists(cover);
        return result(WriteStatus::failed, QStringLiteral("stopped"));
    } catch (const std::exception& e) {
        if (movedAway) {
            // The copy did not finish: whatever is at the path is incomplete.
            try {
                renameOver(backup, path);
            } catch (const std::exception&) {
                return result(WriteStatus::failed, QString::fromUtf8(e.what()));
            }
        }
        removeIfExists(temp);
        removeIfExists(cover);
        return result(WriteStatus::failed, QString::fromUtf8(e.what()));
    }
}
