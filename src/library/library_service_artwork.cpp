// Artwork of LibraryService: the covers read on demand with their revisions,
// and the fetch runs (catalogue lookups over library tracks, spaced so the
// catalogue sees a low request rate).
#include "library/library_service.h"

#include "library/artwork_fetch_service.h"
#include "library/artwork_image_provider.h"
#include "state/toast_service.h"

#include <QDebug>
#include <QPointer>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

namespace {

// Reads of a cover that keep meeting a rewritten row give up after this many.
constexpr int artworkReadAttempts = 3;

} // namespace

// Sets the flag before cancelling the fetcher, so the fetch loop also sees the cancel at its next
// check, which comes before each track and before each spacing wait.
void LibraryService::cancelArtworkFetch() {
    artworkCancelRequested = true;
    if (_artworkFetcher)
        _artworkFetcher->cancel();
}

QCoro::Task<> LibraryService::fetchArtwork(QStringList paths, bool replace) {
    if (paths.isEmpty())
        co_return;
    // Only one artwork fetch runs at a time. A progress value marks a fetch as under way, because
    // it is set before the first await and cleared when the run ends.
    if (_artworkProgress) {
        _toastBusy(QStringLiteral("An artwork fetch"));
        co_return;
    }
    QList<Track> withArtist;
    for (const QString& path : paths) {
        const std::optional<Track> track = libraryTrack(path);
        // A track whose artist is missing or only spaces is left out, because the lookup searches
        // on the artist.
        if (track && !track->artist.value_or(QString()).trimmed().isEmpty())
            withArtist.append(*track);
    }
    QList<Track> targets;
    for (const Track& t : withArtist)
        if (replace || !t.hasArtwork)
            targets.append(t);
    // The message separates the two empty cases: no selected track had an artist, or replace was
    // false and every track with an artist already had artwork.
    if (targets.isEmpty()) {
        ToastService::instance()->show(
            withArtist.isEmpty() ? QStringLiteral("No artist tag to search on for the selected track(s).")
                                 : QStringLiteral("All selected tracks already have artwork."));
        co_return;
    }

    QPointer<LibraryService> self(this);
    const int total = int(targets.size());
    // Cleared here so that a cancel requested while no fetch was running does not stop this fetch
    // at its first track.
    artworkCancelRequested = false;
    setArtworkProgress(ImportProgress{0, total, {}});
    auto* fetcher = new ArtworkFetchService(nullptr, this);
    // Kept in a member so that cancelArtworkFetch can reach the fetcher while a lookup is pending.
    // It is cleared and released with deleteLater after the loop ends.
    _artworkFetcher = fetcher;

    int found = 0;
    int dealtWith = 0;
    bool cancelled = false;
    std::exception_ptr error;
    try {
        for (int i = 0; i < total; ++i) {
            if (artworkCancelRequested) {
                cancelled = true;
                break;
            }
            const Track& track = targets.at(i);
            setArtworkProgress(ImportProgress{i, total, track.title.value_or(_basename(track.path))});
            const std::optional<QByteArray> picture =
                co_await fetcher->fetch(track.album, track.artist, track.title);
            // The service may be destroyed during the await. The coroutine then returns without
            // touching any member, and progress stays as it was.
            if (!self)
                co_return;
            if (picture) {
                co_await setArtwork(track.path, picture);
                if (!self)
                    co_return;
                ++found;
            }
            // Counts tracks whose lookup finished, with or without a cover. For example, if the
            // third of five tracks throws, this stays at 2 and the toast reads "2 of 5 tracks
            // done".
            dealtWith = i + 1;
            // There is no wait after the last track or once a cancel has arrived, so the run ends
            // without a needless delay.
            if (i + 1 < total && !artworkCancelRequested) {
                // A precise timer: a coarse one may fire a few percent early,
                // and the spacing is a floor.
                QTimer spacing;
                spacing.setTimerType(Qt::PreciseTimer);
                spacing.setSingleShot(true);
                spacing.start(_artworkSpacingMs);
                co_await spacing;
                if (!self)
                    co_return;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    _artworkFetcher = nullptr;
    fetcher->deleteLater();
    // On failure, progress and the cancel flag are reset, the error is shown, and it is rethrown
    // to the caller.
    if (error) {
        setArtworkProgress(std::nullopt);
        artworkCancelRequested = false;
        _toastStopped(error, QStringLiteral("Artwork fetch"),
                      QStringLiteral(" (%1 of %2 tracks done)").arg(dealtWith).arg(total), dealtWith > 0);
        std::rethrow_exception(error);
    }
    // The final count is reported before progress is cleared.
    setArtworkProgress(ImportProgress{dealtWith, total, {}});
    setArtworkProgress(std::nullopt);
    artworkCancelRequested = false;

    QString toast;
    // For example, with 5 targets, 3 found and no cancel, the text is "Found artwork for 3 of 5
    // track(s)."
    if (cancelled)
        toast = QStringLiteral("Artwork fetch cancelled — found %1 so far.").arg(found);
    else if (found == total)
        toast =
            QStringLiteral("%1 artwork for %2 track(s).").arg(replace ? "Replaced" : "Fetched").arg(found);
    else
        toast = QStringLiteral("Found artwork for %1 of %2 track(s).").arg(found).arg(total);
    ToastService::instance()->show(toast);
}

// ------------------------------------------------------------ covers in memory

void LibraryService::_stampArtworkRevision(Track& track) const {
    // A path without its own revision takes the base revision. _forgetAllArtwork bumps the base,
    // which changes every track at once, while _forgetArtwork changes only one path.
    track.artworkRevision = _artworkRevisions.value(track.path, _artworkBaseRevision);
}

void LibraryService::_stampArtworkRevisions(QList<Track>& tracks) const {
    if (_artworkRevisions.isEmpty() && _artworkBaseRevision == 0)
        return; // every row as read: nothing replaced yet
    for (Track& t : tracks)
        _stampArtworkRevision(t);
}

void LibraryService::_forgetArtwork(const QString& path) {
    _artworkCache.remove(path);
    // The new revision is stamped onto the track and appears in the URL from artworkUrl, so a
    // replaced cover gets a URL it has not had before.
    _artworkRevisions.insert(path, Track::nextArtworkRevision());
}

void LibraryService::_forgetAllArtwork() {
    _artworkCache.clear();
    _artworkRevisions.clear();
    _artworkBaseRevision = Track::nextArtworkRevision();
}

// This is the synchronous read. It tries the cache first, then reads the whole cover in one call.
// An empty result is cached too, so a track with no artwork is not queried again.
QByteArray LibraryService::artworkFor(const QString& path) {
    if (const QByteArray* cached = _artworkCache.object(path))
        return *cached;
    QByteArray bytes;
    try {
        bytes = _database->getArtwork(path).value_or(QByteArray());
    } catch (const std::exception& e) {
        _logUnawaited("artworkFor", e);
        return {};
    }
    // The cache cost is the byte count, with a minimum of 1 so that an empty entry still counts.
    _artworkCache.insert(path, new QByteArray(bytes), int(std::max<qsizetype>(1, bytes.size())));
    return bytes;
}

// This is the asynchronous counterpart of artworkFor. It reads the blob in chunks of
// _artworkChunkBytes and yields to the event loop between chunks.
QCoro::Task<QByteArray> LibraryService::readArtwork(QString path) {
    if (const QByteArray* cached = _artworkCache.object(path))
        co_return *cached;
    QPointer<LibraryService> self(this);
    // Each attempt starts again from an empty buffer. After three aborted reads, a warning is
    // logged and empty bytes are returned without being cached.
    for (int attempt = 0; attempt < artworkReadAttempts; ++attempt) {
        if (!self || _disposed)
            co_return QByteArray();
        QByteArray bytes;
        try {
            std::unique_ptr<sql::Blob> blob = _database->openArtwork(path);
            if (!blob) {
                // A missing blob is cached as empty with cost 1, as artworkFor does.
                _artworkCache.insert(path, new QByteArray(), 1);
                co_return QByteArray();
            }
            const int size = blob->size();
            bytes.reserve(size);
            while (bytes.size() < size) {
                // For example, with a 100-byte chunk and a 250-byte blob, the reads are 100, 100
                // and 50 bytes.
                const int length = int(std::min<qsizetype>(_artworkChunkBytes, size - bytes.size()));
                blob->read(bytes, int(bytes.size()), length);
                if (bytes.size() < size) {
                    // The handle stays open across the turn: SQLite expires
                    // it when anything rewrites the row meanwhile.
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    if (!self || _disposed)
                        co_return QByteArray();
                }
            }
        } catch (const sql::Error& e) {
            if (e.isAbort())
                continue; // the row changed under the read: start again
            _logUnawaited("readArtwork", e);
            co_return QByteArray();
        } catch (const std::exception& e) {
            _logUnawaited("readArtwork", e);
            co_return QByteArray();
        }
        _artworkCache.insert(path, new QByteArray(bytes), int(std::max<qsizetype>(1, bytes.size())));
        co_return bytes;
    }
    qWarning().noquote() << QStringLiteral("LibraryService.readArtwork: the cover of %1 kept changing; not read")
                                .arg(path);
    co_return QByteArray();
}

QString LibraryService::artworkUrl(const QString& path) const {
    const std::optional<Track> track = trackForPath(path);
    // Returns an empty string when the track is unknown or has no artwork. Otherwise the URL
    // carries the track's revision.
    return track && track->hasArtwork ? ArtworkImageProvider::urlFor(path, track->artworkRevision)
                                      : QString();
}

QCoro::Task<> LibraryService::setArtwork(QString path, std::optional<QByteArray> image) {
    // The database is written first. If that write throws, neither the in-memory track nor the
    // cache changes.
    _database->updateArtwork(path, image);
    TracksCompanion changes;
    changes.artwork = Value<std::optional<QByteArray>>::of(image);
    _updateTrackInMemory(path, changes);
    // The cached bytes are dropped, so the next artworkFor or readArtwork call reads the new image
    // from the database.
    _artworkCache.remove(path);
    _notify();
    co_return;
}
