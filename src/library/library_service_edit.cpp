// LibraryService: tag edits of local audio tracks.

#include "library/library_service.h"

#include "tags/metadata_writer_service.h"
#include "tags/tag_edit_report.h"
#include "utils/media_files.h"
#include "state/toast_service.h"
#include "state/enums.h"

#include <QDebug>
#include <QPointer>

using Sonavell::WriteStatus;

namespace {

// Only fields the change marks present are added, so an absent field leaves the file's tag alone;
// a present field with no value becomes a null QVariant, e.g. a present but empty title gives
// {"title", QVariant()}.
template <class T> void addTag(TagMap& tags, const char* field, const Value<std::optional<T>>& value) {
    if (value.present)
        tags.append(
            {QString::fromLatin1(field), value.value ? QVariant::fromValue(*value.value) : QVariant()});
}

// The fields a tag edit writes into files, in edit order.
TagMap tagMapOf(const TracksCompanion& changes) {
    // trackKey, tempo, duration, sampleRate, bitrate and artwork are left out of the map: the
    // first five reach only the row, and artwork goes to writeTags as its own argument.
    TagMap tags;
    addTag(tags, "title", changes.title);
    addTag(tags, "artist", changes.artist);
    addTag(tags, "album", changes.album);
    addTag(tags, "genre", changes.genre);
    addTag(tags, "year", changes.year);
    addTag(tags, "trackNumber", changes.trackNumber);
    addTag(tags, "discNumber", changes.discNumber);
    addTag(tags, "composer", changes.composer);
    addTag(tags, "comment", changes.comment);
    return tags;
}

// What `row` holds (and `artwork`, its cover) for the fields `changes` sets:
// the row is given these back when its file keeps its old tags.
TracksCompanion valuesBefore(const Track& row, const std::optional<QByteArray>& artwork,
                             const TracksCompanion& changes) {
    TracksCompanion out;
    // Each field the change sets is filled with the row's old value, wrapped by its own type's
    // of(); fields the change leaves absent stay absent, so a restore rewrites only what the edit
    // touched.
    const auto keep = [](auto& field, const auto& change, const auto& old) {
        if (change.present)
            field = std::decay_t<decltype(field)>::of(old);
    };
    keep(out.title, changes.title, row.title);
    keep(out.album, changes.album, row.album);
    keep(out.artist, changes.artist, row.artist);
    keep(out.genre, changes.genre, row.genre);
    keep(out.trackKey, changes.trackKey, row.trackKey);
    keep(out.tempo, changes.tempo, row.tempo);
    keep(out.year, changes.year, row.year);
    keep(out.duration, changes.duration, row.duration);
    keep(out.trackNumber, changes.trackNumber, row.trackNumber);
    keep(out.discNumber, changes.discNumber, row.discNumber);
    keep(out.composer, changes.composer, row.composer);
    keep(out.comment, changes.comment, row.comment);
    keep(out.sampleRate, changes.sampleRate, row.sampleRate);
    keep(out.bitrate, changes.bitrate, row.bitrate);
    // The old cover is whatever the caller read, which is an empty optional when the change does
    // not touch artwork.
    keep(out.artwork, changes.artwork, artwork);
    return out;
}

} // namespace

MetadataWriterService* LibraryService::metadataWriter() {
    // The writer is built on first use with this service as its parent; an empty _ffmpegCommand is
    // passed as nullopt.
    if (!_metadataWriter) {
        auto* writer = new MetadataWriterService(
            _ffmpegCommand.isEmpty() ? std::nullopt : std::optional<QString>(_ffmpegCommand), this);
        setMetadataWriter(writer);
    }
    return _metadataWriter;
}

void LibraryService::setMetadataWriter(MetadataWriterService* writer) {
    _metadataWriter = writer;
    // The dispose hook holds a QPointer, so it calls dispose only if the writer still exists when
    // the service is disposed.
    QPointer<MetadataWriterService> guarded(writer);
    addDisposeHook([guarded] {
        if (guarded)
            guarded->dispose();
    });
}

QCoro::Task<> LibraryService::editMetadata(QStringList paths, TracksCompanion changes) {
    if (paths.isEmpty())
        co_return;
    // A set _editProgress means another run is underway, and this call returns after the toast
    // rather than queueing.
    if (_editProgress) {
        // One file is rewritten at a time; the dialog waits for its turn.
        _toastBusy(QStringLiteral("A tag edit"));
        co_return;
    }
    QList<Track> chosen;
    for (const QString& path : paths) {
        const auto track = trackForPath(path);
        // Paths the library does not know, videos and stream URLs are dropped, so total counts
        // only local audio files.
        if (track && !track->isVideo && !MediaFiles::isStreamUrl(track->path))
            chosen.append(*track);
    }
    if (chosen.isEmpty())
        co_return;
    const TagMap tags = tagMapOf(changes);
    // A change that sets no file tag and no artwork has nothing to write, so no run starts and no
    // toast appears.
    if (tags.isEmpty() && !changes.artwork.present)
        co_return;

    QPointer<LibraryService> self(this);
    MetadataWriterService* writer = metadataWriter();
    const int total = int(chosen.size());
    // Cleared before the run so a cancel asked for during an earlier run does not stop this one.
    editCancelRequested = false;
    setEditProgress(ImportProgress{0, total, std::nullopt});
    int written = 0, libraryOnly = 0, partial = 0, failed = 0;
    TagEditReport report; // why files were not written, for the toast
    bool cancelled = false;
    try {
        for (int k = 0; k < total; ++k) {
            // Cancellation is seen only between files; a write already awaited runs to its end and
            // is counted.
            if (editCancelRequested) {
                cancelled = true;
                break;
            }
            const Track& track = chosen[k];
            setEditProgress(ImportProgress{k, total, track.title.value_or(_basename(track.path))});
            // The row takes the change before the file does. A library that
            // refuses it (read-only, full, damaged) ends the run here, with
            // the file untouched; a file that then keeps its old tags gets
            // its old row back. Either way file and library agree.
            std::optional<TracksCompanion> before;
            // before is taken only when the row exists, and the stored cover is read only when the
            // change touches artwork.
            if (const std::optional<Track> row = _database->getTrackByPath(track.path))
                before = valuesBefore(*row,
                                      changes.artwork.present ? _database->getArtwork(track.path)
                                                              : std::optional<QByteArray>(),
                                      changes);
            _database->updateTrackFields(track.path, changes);
            const std::optional<QByteArray> artwork =
                changes.artwork.present ? changes.artwork.value : std::optional<QByteArray>();
            const WriteResult result =
                co_await writer->writeTags(track.path, tags, artwork, changes.artwork.present);
            // After the await the service may be gone or disposed; returning here skips the
            // progress reset and the toast.
            if (!self || _disposed)
                co_return;
            const QString status = Sonavell::Enums::valueName(result.status);
            report.add(track.path, result);
            // Any status other than ok, dbOnly or partial counts as failed, and the row is given
            // its old values back.
            if (result.status != WriteStatus::ok && result.status != WriteStatus::dbOnly &&
                result.status != WriteStatus::partial) {
                qDebug().noquote() << "editMetadata " + status + " for " + track.path + ": " +
                                          result.message.value_or(QString());
                ++failed;
                if (before) {
                    _database->updateTrackFields(track.path, *before);
                    // A reload during the write may have shown the change.
                    _updateTrackInMemory(track.path, *before);
                    _notify();
                }
                continue;
            }
            if (result.status == WriteStatus::partial)
                qDebug().noquote() << "editMetadata " + status + " for " + track.path + ": " +
                                          result.message.value_or(QString());
            // A file that took the change, even partly, gets it in memory too; ok counts as
            // written, dbOnly as libraryOnly, partial as partial.
            _updateTrackInMemory(track.path, changes);
            _notify();
            if (result.status == WriteStatus::ok)
                ++written;
            else if (result.status == WriteStatus::dbOnly)
                ++libraryOnly;
            else
                ++partial;
        }
    } catch (...) {
        // On an exception the progress is cleared and a toast sent before rethrowing; e.g. failing
        // on the third of five after two updates gives " (2 of 5 tracks updated)" with the last
        // argument true.
        if (self) {
            setEditProgress(std::nullopt);
            editCancelRequested = false;
            const int updated = written + libraryOnly + partial;
            _toastStopped(std::current_exception(), QStringLiteral("Tag edit"),
                          QStringLiteral(" (%1 of %2 tracks updated)").arg(updated).arg(total), updated > 0);
        }
        throw;
    }
    setEditProgress(std::nullopt);
    editCancelRequested = false;

    // Failed files are left out of updated; e.g. 3 ok, 1 dbOnly and 2 failed give 4.
    const int updated = written + libraryOnly + partial;
    if (cancelled) {
        ToastService::instance()->show(
            QStringLiteral("Edit cancelled — updated %1 track(s) so far.").arg(updated) + report.text());
        co_return;
    }
    QStringList parts;
    if (libraryOnly > 0)
        parts << QStringLiteral("%1 library-only").arg(libraryOnly);
    if (partial > 0)
        parts << QStringLiteral("%1 partly written").arg(partial);
    if (failed > 0)
        parts << QStringLiteral("%1 failed").arg(failed);
    // With 1 library-only and 2 failed this is " (1 library-only, 2 failed)", so the toast reads
    // "Updated 4 track(s) (1 library-only, 2 failed)." followed by the report text.
    const QString details = parts.isEmpty() ? QString() : " (" + parts.join(QStringLiteral(", ")) + ")";
    ToastService::instance()->show(QStringLiteral("Updated %1 track(s)").arg(updated) + details + "." +
                                   report.text());
}
