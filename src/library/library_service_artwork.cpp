// Artwork fetch runs of LibraryService: catalogue lookups over library tracks,
// spaced so the catalogue sees a low request rate.
#include "library/library_service.h"

#include "library/artwork_fetch_service.h"
#include "state/toast_service.h"

#include <QPointer>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

void LibraryService::cancelArtworkFetch() {
    artworkCancelRequested = true;
    if (_artworkFetcher)
        _artworkFetcher->cancel();
}

QCoro::Task<> LibraryService::fetchArtwork(QStringList paths, bool replace) {
    if (paths.isEmpty())
        co_return;
    if (_artworkProgress) {
        _toastBusy(QStringLiteral("An artwork fetch"));
        co_return;
    }
    QList<Track> withArtist;
    for (const QString& path : paths) {
        const std::optional<Track> track = libraryTrack(path);
        if (track && !track->artist.value_or(QString()).trimmed().isEmpty())
            withArtist.append(*track);
    }
    QList<Track> targets;
    for (const Track& t : withArtist)
        if (replace || !t.hasArtwork)
            targets.append(t);
    if (targets.isEmpty()) {
        ToastService::instance()->show(
            withArtist.isEmpty() ? QStringLiteral("No artist tag to search on for the selected track(s).")
                                 : QStringLiteral("All selected tracks already have artwork."));
        co_return;
    }

    QPointer<LibraryService> self(this);
    const int total = int(targets.size());
    artworkCancelRequested = false;
    setArtworkProgress(ImportProgress{0, total, {}});
    auto* fetcher = new ArtworkFetchService(nullptr, this);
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
            if (!self)
                co_return;
            if (picture) {
                co_await setArtwork(track.path, picture);
                if (!self)
                    co_return;
                ++found;
            }
            dealtWith = i + 1;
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
    if (error) {
        setArtworkProgress(std::nullopt);
        artworkCancelRequested = false;
        _toastStopped(error, QStringLiteral("Artwork fetch"),
                      QStringLiteral(" (%1 of %2 tracks done)").arg(dealtWith).arg(total), dealtWith > 0);
        std::rethrow_exception(error);
    }
    setArtworkProgress(ImportProgress{dealtWith, total, {}});
    setArtworkProgress(std::nullopt);
    artworkCancelRequested = false;

    QString toast;
    if (cancelled)
        toast = QStringLiteral("Artwork fetch cancelled — found %1 so far.").arg(found);
    else if (found == total)
        toast =
            QStringLiteral("%1 artwork for %2 track(s).").arg(replace ? "Replaced" : "Fetched").arg(found);
    else
        toast = QStringLiteral("Found artwork for %1 of %2 track(s).").arg(found).arg(total);
    ToastService::instance()->show(toast);
}
