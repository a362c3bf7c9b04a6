/*
 * Carries out one tag write as a fixed sequence: settle leftovers of an earlier cut-off write,
 * check the file exists and can be opened for writing, take its audio checksum through FFmpeg,
 * pick the format with the tag reader, edit a copy, flush it, verify audio, read-back and
 * untouched tags, copy permissions, then swap the copy in with a backup. Every FFmpeg call goes
 * through _run, which polls the shared abort flag and throws Aborted out to write's handlers.
 * Those handlers use `movedAway` to know whether the path may hold no complete file and the backup
 * must be renamed back. Failures are returned as a WriteResult with a reason instead of escaping.
 */
#include "tags/tag_file_writer.h"

#include "tags/ffmpeg_tags.h"
#include "tags/metadata_writer_service.h"
#include "tags/tag_editor.h"
#include "tags/tag_file_kind.h"
#include "tags/tag_parser.h"
#include "tags/tag_readback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <taglib/fileref.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using Sonavell::WriteStatus;
namespace fs = std::filesystem;

namespace {

// Thrown when the worker is being stopped while FFmpeg runs.
struct Aborted {};

// On Windows the wide form keeps non-ASCII names intact; elsewhere the bytes are the ones Qt
// itself uses for the name.
fs::path fsPath(const QString& path) {
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// The error_code overload never throws: any error counts as the file not being there.
bool exists(const QString& path) {
    std::error_code ec;
    return fs::exists(fsPath(path), ec);
}

// Errors, including a file that is not there, are ignored.
void removeIfExists(const QString& path) {
    std::error_code ec;
    fs::remove(fsPath(path), ec);
}

// Atomic on one file system; replaces `to` when it exists.
void renameOver(const QString& from, const QString& to) {
    // Throws filesystem_error on failure, which write relies on to fall back to copying.
    fs::rename(fsPath(from), fsPath(to));
}

// The copy's bytes reach the disk before its name replaces the source's.
void flushToDisk(const QString& path) {
    QFile file(path);
    // The handle is closed when `file` leaves scope, after the sync.
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot open the edited copy: " + file.errorString().toStdString());
#ifdef _WIN32
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        throw std::runtime_error("cannot flush the edited copy to disk");
}

WriteResult result(WriteStatus status, std::optional<QString> message = std::nullopt,
                   std::optional<QString> reason = std::nullopt) {
    return WriteResult{status, std::move(message), std::move(reason)};
}

// Takes the reason first and the message second, the reverse of result's order.
WriteResult failed(const QString& reason, const QString& message) {
    return result(WriteStatus::failed, message, reason);
}

} // namespace

TagFileWriter::TagFileWriter(std::shared_ptr<std::atomic_bool> abort, Timeouts timeouts)
    : _abort(std::move(abort)), _timeouts(timeouts) {}

QStringList TagFileWriter::checksumArguments(const QString& file) {
    // Only the audio streams are mapped, so an embedded cover stream or changed tags leave the
    // digest alone; the md5 muxer prints that digest to stdout.
    return {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"};
}

QString TagFileWriter::temporaryPathOf(const QString& path) {
    return path + QStringLiteral(".tagtmp");
}

QString TagFileWriter::backupPathOf(const QString& path) {
    return path + QStringLiteral(".tagbak");
}

TagFileWriter::Run TagFileWriter::_run(const QString& program, const QStringList& args, int timeoutMs) {
    Run run;
    QProcess process;
    // A null stdin keeps FFmpeg from ever waiting for input.
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // FFmpeg dies with this thread, even when the player is killed outright.
    const pid_t parent = ::getpid();
    // Runs in the child before exec: the child is killed when its parent thread dies, and if the
    // parent already died before prctl took effect, the child exits at once.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
#endif
    process.start(program, args);
    // On a start failure `started` stays false, so audioChecksum reports no checksum.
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
        // Waits in slices of at most 50 ms and at least 1 so the abort flag is polled about 20
        // times a second; with 30 ms left it waits 30, with 0 left it waits 1.
        finished =
            process.waitForFinished(int(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()))));
        // Counts a process that has already stopped as finished even when the wait itself reported
        // no finish.
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
    }
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        // A timeout leaves `started` true but a nonzero exit code, so the caller treats it as a
        // failed run.
        run.exitCode = -1;
        run.err = "timed out";
        return run;
    }
    // A crash counts as exit code -1, never as success.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::optional<QString> TagFileWriter::audioChecksum(const QString& ffmpeg, const QString& file) {
    const Run run = _run(ffmpeg, checksumArguments(file), _timeouts.checksumMs);
    if (!run.started || run.exitCode != 0)
        return std::nullopt;
    // Trimming drops the trailing newline so two runs compare as equal strings.
    const QString text = QString::fromUtf8(run.out).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> TagFileWriter::_recover(const QString& ffmpeg, const QString& path,
                                               const QString& extension) {
    const QString backup = backupPathOf(path);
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
        // A stop is passed on to write's handler instead of being swallowed as a best-effort
        // failure.
        throw;
    } catch (const std::exception&) {
        // settling leftovers is best effort
    }
    // The temporary copy is never complete enough to keep, so it goes in every case.
    removeIfExists(temporaryPathOf(path));
    // The names earlier versions used for the rewritten file and the cover.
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
            // Resolves the whole link chain; a failure is reported as a missing file.
            const fs::path target = fs::weakly_canonical(fsPath(path), ec);
            if (ec)
                return result(WriteStatus::missing, std::nullopt, WriteReasons::missing());
#ifdef _WIN32
            path = QString::fromStdWString(target.wstring());
#else
            path = QFile::decodeName(QByteArray::fromStdString(target.string()));
#endif
        }
    }
    const QString temp = temporaryPathOf(path);
    const QString backup = backupPathOf(path);
    bool movedAway = false;

    try {
        // A kept backup blocks the write, since the swap below would remove it.
        if (auto kept = _recover(request.ffmpeg, path, extension))
            return failed(WriteReasons::backupKept(), *kept);
        if (!exists(path))
            return result(WriteStatus::missing, std::nullopt, WriteReasons::missing());
        {
            // Opening for append checks write access without truncating or changing the file.
            QFile probe(path);
            if (!probe.open(QIODevice::Append))
                return result(WriteStatus::readOnly, std::nullopt, WriteReasons::readOnly());
        }
        const auto sourceSum = audioChecksum(request.ffmpeg, path);
        // Without a source checksum the audio cannot be verified, so nothing is written and only
        // the database is updated.
        if (!sourceSum)
            return result(WriteStatus::dbOnly);

        // The reader's own pick of the file's format; the copy is opened as
        // the same, since its name says nothing of it.
        TagFileKind::Type type = TagFileKind::Type::none;
        {
            // Audio properties are not read; only the reader's choice of format is needed.
            const TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
            if (!ref.isNull() && ref.file()->isValid())
                type = TagFileKind::of(ref.file());
        }
        if (type == TagFileKind::Type::none)
            return failed(WriteReasons::cannotWrite(), QStringLiteral("the tag reader cannot open the file"));
        // Read before the copy exists; when it yields none, the other-tags check below is skipped.
        const std::optional<FfmpegTags> tagsBefore = FfmpegTags::read(path);

        fs::copy_file(fsPath(path), fsPath(temp), fs::copy_options::overwrite_existing);
        try {
            // Only runtime_error is handled here; anything else goes to the outer handler, which
            // also removes the copy.
            TagEditor::apply(temp, type, request.tags, request.artwork, request.artworkPresent);
        } catch (const std::runtime_error& e) {
            removeIfExists(temp);
            return failed(WriteReasons::cannotWrite(), QString::fromUtf8(e.what()));
        }
        flushToDisk(temp);

        // The copy must hash exactly as the source did; a checksum that cannot be taken counts as
        // a mismatch.
        const auto resultSum = audioChecksum(request.ffmpeg, temp);
        if (!resultSum || *resultSum != *sourceSum) {
            removeIfExists(temp);
            return failed(WriteReasons::audioWouldChange(),
                          QStringLiteral("audio integrity check failed (corruption prevented)"));
        }
        const std::optional<TrackTags> readBack = parseTrackMeta(temp, type);
        if (!readBack) {
            removeIfExists(temp);
            return failed(WriteReasons::cannotWrite(), QStringLiteral("result unreadable"));
        }
        // A removal or an unchanged cover passes none, so no cover is demanded back from the copy.
        const std::optional<QByteArray> newCover =
            request.artworkPresent && request.artwork ? request.artwork : std::nullopt;
        // Fields the format did not keep do not stop the write; they turn the result into partial
        // at the end.
        const QStringList notKept = TagReadback::fieldsNotKept(*readBack, request.tags, newCover);
        if (tagsBefore) {
            // What the tag writer could not make out of the file, it would
            // drop: FFmpeg reads every tag but the edited ones as before.
            const std::optional<FfmpegTags> tagsAfter = FfmpegTags::read(temp);
            // An unreadable copy is reported as the whole file changing; the edited keys are left
            // out of the comparison.
            const QStringList changed =
                tagsAfter
                    ? FfmpegTags::changed(*tagsBefore, *tagsAfter, TagReadback::ffmpegKeysOf(request.tags),
                                          !request.artworkPresent)
                    : QStringList{QStringLiteral("the whole file")};
            if (!changed.isEmpty()) {
                removeIfExists(temp);
                return failed(WriteReasons::otherTagsWouldChange(),
                              QStringLiteral("other tags would change: ") +
                                  changed.join(QStringLiteral(", ")));
            }
        }

        // The result keeps the source's permissions.
        {
            std::error_code ec;
            // A failure to read or set permissions is ignored; the copy keeps its own.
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
            // When a hard link is not possible, the source is renamed to the backup name instead,
            // leaving the path empty until the copy arrives, which `movedAway` records.
            fs::create_hard_link(fsPath(path), fsPath(backup), ec);
            if (ec) {
                renameOver(path, backup);
                movedAway = true;
            }
        }
        try {
            renameOver(temp, path);
        } catch (const fs::filesystem_error&) {
            // A locked name: copy instead. The copy is not atomic, so the
            // backup stays until the copy is complete.
            movedAway = true;
            // The path is treated as incomplete from here until the copy ends, so a failure
            // restores the backup.
            std::error_code ec;
            fs::remove(fsPath(path), ec);
            fs::copy_file(fsPath(temp), fsPath(path), fs::copy_options::overwrite_existing);
            removeIfExists(temp);
        }
        // The path now holds the complete result, so the backup can be dropped and nothing needs
        // restoring.
        movedAway = false;
        removeIfExists(backup);
        if (!notKept.isEmpty())
            return result(WriteStatus::partial,
                          QStringLiteral("not kept by the file format: ") +
                              notKept.join(QStringLiteral(", ")),
                          WriteReasons::notKept(notKept));
        return result(WriteStatus::ok);
    } catch (const Aborted&) {
        // Only when the path may be empty or incomplete is the backup renamed back; otherwise the
        // source is still at the path.
        if (movedAway)
            try {
                renameOver(backup, path);
            } catch (const std::exception&) {
                // The backup stays under its name, and the next write's recovery settles it.
                return failed(WriteReasons::notReplaced(), QStringLiteral("stopped"));
            }
        removeIfExists(temp);
        return failed(WriteReasons::notReplaced(), QStringLiteral("stopped"));
    } catch (const std::exception& e) {
        if (movedAway) {
            // The copy did not finish: whatever is at the path is incomplete.
            try {
                renameOver(backup, path);
            } catch (const std::exception&) {
                // The backup stays under its own name, and the next write's recovery settles it.
                return failed(WriteReasons::notReplaced(), QString::fromUtf8(e.what()));
            }
        }
        removeIfExists(temp);
        return failed(WriteReasons::notReplaced(), QString::fromUtf8(e.what()));
    }
}
