// Stream links and online playlists into the queue and the library.
#include "library/library_service.h"

#include "library/storage_fault.h"
#include "streams/stream_resolver_service.h"
#include "utils/async.h"
#include "utils/http_client.h"
#include "utils/media_files.h"

#include <QPointer>

#include <exception>
#include <memory>
#include <vector>

namespace {

constexpr int thumbnailTimeoutMs = 15000;
constexpr qint64 maxThumbnailBytes = 10 * 1024 * 1024;

QString checkedStreamPath(const QString& link) {
    const QString text = link.trimmed();
    if (!MediaFiles::isStreamUrl(text))
        throw SonavellError(QStringLiteral("Not a valid http(s) URL"));
    return StreamResolverService::canonicalUrl(text);
}

} // namespace

// The row of a new stream: with its metadata when the lookup works, with the
// path alone otherwise.
static QCoro::Task<> insertStream(AppDatabase* database, QString path, bool adHoc,
                                  QPointer<LibraryService> self) {
    std::optional<StreamMeta> meta;
    try {
        meta = co_await StreamResolverService::instance()->fetchMeta(path);
    } catch (const std::exception&) {
        meta.reset();
    }
    if (!self)
        co_return;
    if (meta) {
        try {
            TrackTags tags;
            tags.title = meta->title;
            tags.artist = meta->artist;
            tags.duration = meta->durationSec;
            tags.artwork = meta->artwork;
            database->insertTrack(path, false, adHoc, tags);
            co_return;
        } catch (const std::exception&) {
        }
    }
    database->insertTrack(path, false, adHoc);
}

QCoro::Task<> LibraryService::addStreamToQueue(QString link) {
    const QString path = checkedStreamPath(link);
    co_await _waitForLoad();
    QPointer<LibraryService> self(this);
    if (isQueued(path))
        co_return;
    std::optional<Track> row = _database->getTrackByPath(path);
    if (!row) {
        co_await insertStream(_database, path, true, self);
        if (!self || _disposed)
            co_return;
        row = _database->getTrackByPath(path);
        if (isQueued(path))
            co_return;
    }
    if (!row)
        co_return;
    _database->addToQueueDb(path);
    _stampArtworkRevision(*row);
    _queue.append(*row);
    _queueEdited(LibraryChange::inserted(int(_queue.size()) - 1, {path}));
    _notify();
}

QCoro::Task<> LibraryService::importStream(QString link) {
    const QString path = checkedStreamPath(link);
    co_await _waitForLoad();
    QPointer<LibraryService> self(this);
    const std::optional<Track> row = _database->getTrackByPath(path);
    if (!row) {
        co_await insertStream(_database, path, false, self);
        if (!self || _disposed)
            co_return;
    } else if (row->isAdHoc) {
        _database->markAsLibraryTrack(path);
    }
    co_await _reloadAll();
}

namespace {

// What the entries of one batch stored, and the failure of the library file
// that one of them met (the batch ends before it is reported).
struct BatchOutcome {
    QStringList stored;
    std::exception_ptr storageFault;
};

} // namespace

// One playlist entry: stored (or promoted) and its path added to the outcome
// when that worked; any other failure leaves it out.
static QCoro::Task<> importEntry(LibraryService* lib, AppDatabase* database, PlaylistVideoEntry entry,
                                 bool adHoc, std::shared_ptr<BatchOutcome> outcome) {
    QPointer<LibraryService> self(lib);
    try {
        if (!MediaFiles::isStreamUrl(entry.url))
            co_return;
        std::optional<Track> row = database->getTrackByPath(entry.url);
        if (!row) {
            std::optional<QByteArray> artwork;
            try {
                HttpClient* http = StreamResolverService::instance()->httpClient();
                HttpResponse answer = co_await http->get(QUrl(entry.thumbnailUrl), {},
                                                         HttpLimits{thumbnailTimeoutMs, maxThumbnailBytes});
                if (answer.status == 200 && !answer.body.isEmpty())
                    artwork = std::move(answer.body);
            } catch (const std::exception&) {
                artwork.reset(); // stored without a cover
            }
            if (!self)
                co_return;
            TrackTags tags;
            tags.title = entry.title;
            tags.artist = entry.artist;
            tags.duration = entry.durationSec;
            tags.artwork = std::move(artwork);
            database->insertTrack(entry.url, false, adHoc, tags);
        } else if (!adHoc && row->isAdHoc) {
            database->markAsLibraryTrack(entry.url);
        }
        outcome->stored.append(entry.url);
    } catch (const std::exception& e) {
        // Left out of the result, as the other entries go on; a file that
        // cannot be written fails them all, and ends the import.
        if (StorageFault::isStorageFault(e) && !outcome->storageFault)
            outcome->storageFault = std::current_exception();
    }
}

QCoro::Task<QStringList> LibraryService::_importPlaylistVideos(QList<PlaylistVideoEntry> entries,
                                                               bool adHoc) {
    QPointer<LibraryService> self(this);
    const int total = int(entries.size());
    auto outcome = std::make_shared<BatchOutcome>();
    for (int start = 0; start < total; start += playlistBatchSize) {
        const int end = std::min(total, start + playlistBatchSize);
        const qsizetype before = outcome->stored.size();
        std::vector<QCoro::Task<>> batch;
        for (int i = start; i < end; ++i)
            batch.push_back(importEntry(this, _database, entries.at(i), adHoc, outcome));
        for (QCoro::Task<>& task : batch)
            co_await task;
        if (!self)
            co_return QStringList();
        _playlistStored += int(outcome->stored.size() - before);
        if (outcome->storageFault)
            std::rethrow_exception(outcome->storageFault);
        _playlistImports.advance(end, entries.at(end - 1).title);
    }
    QStringList paths = outcome->stored;
    co_return paths;
}

QString LibraryService::_uniquePlaylistName(const QString& name) const {
    QString base = name.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("YouTube Playlist");
    auto taken = [this](const QString& candidate) {
        return std::any_of(_playlists.cbegin(), _playlists.cend(),
                           [&](const Playlist& p) { return p.name == candidate; });
    };
    if (!taken(base))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!taken(candidate))
            return candidate;
    }
}

QCoro::Task<> LibraryService::addYoutubePlaylistToQueue(PlaylistFetchResult result) {
    co_await _importOnlinePlaylist(std::move(result), true);
}

QCoro::Task<> LibraryService::importYoutubePlaylist(PlaylistFetchResult result) {
    co_await _importOnlinePlaylist(std::move(result), false);
}

QCoro::Task<> LibraryService::_importOnlinePlaylist(PlaylistFetchResult result, bool toQueue) {
    if (result.videos.isEmpty() || _disposed)
        co_return;
    QPointer<LibraryService> self(this);
    co_await _waitForLoad();
    if (!self || _disposed)
        co_return;
    // One playlist import at a time: another one asked for meanwhile waits
    // for its turn, and the overlay counts both.
    if (!_playlistImports.isBusy())
        _playlistStored = 0;
    if (!co_await _playlistImports.enter(int(result.videos.size())))
        co_return;
    std::exception_ptr error;
    try {
        // Queued entries are ad hoc until imported into the library.
        const QStringList paths = co_await _importPlaylistVideos(result.videos, toQueue);
        if (!self)
            co_return;
        if (!paths.isEmpty()) {
            if (toQueue) {
                _database->addAllToQueueDb(paths);
            } else {
                // With its members or not at all; the reload at the end of
                // the run shows it.
                _database->createPlaylistWithTracks(_uniquePlaylistName(result.title), paths);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    const QString howFar =
        QStringLiteral(" (%1 of %2 videos added)").arg(_playlistStored).arg(_playlistImports.total());
    co_await _endRun(error, _playlistImports, QStringLiteral("Playlist import"), howFar, _playlistStored > 0);
}
