// File and folder imports of LibraryService, the insertion of one file with
// its tags, and the tag-parsing worker that feeds every audio insertion.
#include "library/library_service.h"

#include "library/storage_fault.h"
#include "platform/widget_import_dialogs.h"
#include "tags/tag_parse_worker.h"
#include "utils/media_files.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace {

// Started on the first request; owned by the service's parser hook.
struct WorkerSlot {
    std::unique_ptr<TagParseWorker> worker;
    bool disposed = false;
};

QCoro::Task<std::optional<TrackTags>> parseWith(std::shared_ptr<WorkerSlot> slot, QString path) {
    if (slot->disposed)
        throw SonavellError(QStringLiteral("metadata parse failed"));
    if (!slot->worker)
        slot->worker = std::make_unique<TagParseWorker>();
    std::optional<TrackTags> meta = co_await slot->worker->parse(path);
    if (!meta)
        throw SonavellError(QStringLiteral("metadata parse failed"));
    co_return std::move(*meta);
}

// "/" and "\" are the same separator for the root test, so a root given
// either way (or with a trailing separator) matches the folders listed.
QString normalisedFolder(const QString& folder) {
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    clean.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return clean;
}

// Rows stored per transaction during an import.
constexpr qsizetype importBatch = 64;

} // namespace

void LibraryService::_installTagParseWorker() {
    auto slot = std::make_shared<WorkerSlot>();
    setTagParser([slot](QString path) { return parseWith(slot, std::move(path)); });
    addDisposeHook([slot]() {
        slot->disposed = true;
        if (slot->worker)
            slot->worker->dispose();
    });
}

const QStringList& LibraryService::audioDialogExtensions() {
    return MediaFiles::dialogAudioExtensions();
}

const QStringList& LibraryService::videoDialogExtensions() {
    return MediaFiles::videoExtensions();
}

QCoro::Task<bool> LibraryService::_readForImport(QString path, bool isVideo, QList<PendingImport>& pending) {
    QPointer<LibraryService> self(this);
    std::optional<TrackTags> tags = co_await _tagsForInsert(path, isVideo);
    if (!self)
        co_return false;
    pending.append(PendingImport{std::move(path), isVideo, std::move(tags)});
    if (_disposed) {
        _storeImportBatch(pending); // keep what was read
        co_return false;
    }
    if (pending.size() >= importBatch)
        _storeImportBatch(pending);
    co_return true;
}

// ------------------------------------------------------------ dialog imports

QCoro::Task<> LibraryService::importTracks() {
    co_await _importFromDialog(false, false);
}

QCoro::Task<> LibraryService::importVideoTracks() {
    co_await _importFromDialog(false, true);
}

QCoro::Task<> LibraryService::importFolder() {
    co_await _importFromDialog(true, false);
}

QCoro::Task<> LibraryService::importVideoFolder() {
    co_await _importFromDialog(true, true);
}

QCoro::Task<> LibraryService::_importFromDialog(bool folder, bool video) {
    if (_disposed)
        co_return;
    if (!_importDialogs)
        _importDialogs = std::make_shared<WidgetImportDialogs>();
    QPointer<LibraryService> self(this);
    if (!folder) {
        // Named first: GCC 12 destroys a conditional's temporary inside a
        // co_await twice.
        QStringList extensions = video ? videoDialogExtensions() : audioDialogExtensions();
        const std::optional<QStringList> paths = co_await _importDialogs->pickFiles(std::move(extensions));
        if (!self || _disposed || !paths)
            co_return;
        co_await _importFlat(*paths, video);
        co_return;
    }
    const std::optional<QString> picked = co_await _importDialogs->pickFolder();
    if (!self || _disposed || !picked)
        co_return;
    const std::function<bool(const QString&)> filter =
        video ? &MediaFiles::isVideoFile : &MediaFiles::isAudioFile;
    FolderScan::FolderMap map = co_await _scanByDir(*picked, filter);
    if (!self || _disposed)
        co_return;
    const QStringList roots{*picked};
    co_await _importByDir(std::move(map), roots);
}

QCoro::Task<> LibraryService::importDropped(QStringList files, QStringList folders) {
    if (_disposed)
        co_return;
    QPointer<LibraryService> self(this);
    const std::function<bool(const QString&)> filter = &MediaFiles::isSupportedFile;
    FolderScan::FolderMap map;
    for (const QString& folder : folders) {
        const FolderScan::FolderMap one = co_await _scanByDir(folder, filter);
        if (!self || _disposed)
            co_return;
        FolderScan::merge(map, one);
    }
    // Both runs take their places in line in this turn, files first; both
    // are awaited, and the first error goes on.
    std::optional<QCoro::Task<>> flat;
    std::optional<QCoro::Task<>> byDir;
    if (!files.isEmpty())
        flat.emplace(_importFlat(std::move(files)));
    if (!folders.isEmpty())
        byDir.emplace(_importByDir(std::move(map), std::move(folders)));
    std::exception_ptr error;
    for (std::optional<QCoro::Task<>>* run : {&flat, &byDir}) {
        if (!*run)
            continue;
        try {
            co_await std::move(**run);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// ------------------------------------------------------------ scans

QCoro::Task<FolderScan::FolderMap> LibraryService::_scanByDir(QString folder,
                                                              std::function<bool(const QString&)> filter) {
    // Off the UI thread: a large tree takes a while to list. (Named futures:
    // GCC 12 mishandles a temporary awaited in a co_return.)
    QFuture<FolderScan::FolderMap> listing =
        QtConcurrent::run([folder, filter]() { return FolderScan::byDir(folder, filter); });
    FolderScan::FolderMap map = co_await listing;
    co_return map;
}

QCoro::Task<QStringList> LibraryService::scanMediaFiles(QString folder) {
    QFuture<QStringList> listing =
        QtConcurrent::run([folder]() { return FolderScan::files(folder, &MediaFiles::isSupportedFile); });
    QStringList files = co_await listing;
    co_return files;
}

QCoro::Task<> LibraryService::addDroppedToQueue(QStringList paths) {
    QPointer<LibraryService> self(this);
    QStringList files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            QStringList inside = co_await scanMediaFiles(path);
            if (!self || _disposed)
                co_return;
            files += inside;
        } else if (MediaFiles::isReadableMediaFile(path)) {
            files.append(path);
        }
    }
    if (!files.isEmpty())
        co_await addAdHocToQueue(std::move(files));
}

// ------------------------------------------------------------ the runs

// An import asked for while another runs waits for its turn (see RunQueue):
// one run writes at a time, and the overlay counts them all.
QCoro::Task<bool> LibraryService::_enterImport(int files) {
    QPointer<LibraryService> self(this);
    // The playlists must be known before a folder's name is looked up, and
    // the first load would replace what an import reloads.
    co_await _waitForLoad();
    if (!self || _disposed)
        co_return false;
    if (!_imports.isBusy())
        _importStored = 0;
    co_return co_await _imports.enter(files);
}

QCoro::Task<> LibraryService::_endImport(std::exception_ptr error) {
    const QString howFar = QStringLiteral(" (%1 of %2 files added)").arg(_importStored).arg(_imports.total());
    co_await _endRun(error, _imports, QStringLiteral("Import"), howFar, _importStored > 0);
}

QCoro::Task<> LibraryService::_importByDir(FolderScan::FolderMap byFolder, QStringList roots) {
    QSet<QString> normalisedRoots;
    for (const QString& root : roots)
        normalisedRoots.insert(normalisedFolder(root));
    int total = 0;
    for (const auto& entry : byFolder)
        total += int(entry.second.size());
    QPointer<LibraryService> self(this);
    if (!co_await _enterImport(total))
        co_return;

    std::exception_ptr error;
    QList<PendingImport> pending;
    try {
        int done = 0;
        for (const auto& [folder, files] : byFolder) {
            for (const QString& file : files) {
                _imports.advance(done, _basename(file));
                if (!co_await _readForImport(file, MediaFiles::isVideoFile(file), pending))
                    co_return;
                ++done;
            }
            // The playlist refers to the rows: they must be stored first.
            _storeImportBatch(pending);
            if (files.isEmpty() || normalisedRoots.contains(normalisedFolder(folder)))
                continue;
            const QString name = MediaFiles::folderName(folder);
            auto existing = std::find_if(_playlists.cbegin(), _playlists.cend(),
                                         [&](const Playlist& p) { return p.name == name; });
            qint64 id = 0;
            if (existing != _playlists.cend()) {
                id = existing->id;
            } else {
                const Playlist created = _database->createPlaylist(name);
                _playlists.append(created);
                _playlistTrackCounts.insert(created.id, 0);
                id = created.id;
            }
            try {
                _database->addTracksToPlaylist(id, files);
            } catch (const std::exception& e) {
                // The playlist keeps what it had; the import goes on, unless
                // the file itself failed.
                if (StorageFault::isStorageFault(e))
                    throw;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    co_await _endImport(error);
}

QCoro::Task<> LibraryService::_importFlat(QStringList paths, std::optional<bool> video) {
    if (paths.isEmpty())
        co_return;
    const int total = int(paths.size());
    QPointer<LibraryService> self(this);
    if (!co_await _enterImport(total))
        co_return;
    std::exception_ptr error;
    QList<PendingImport> pending;
    try {
        for (int i = 0; i < total; ++i) {
            const QString& path = paths.at(i);
            _imports.advance(i, _basename(path));
            if (!co_await _readForImport(path, video.value_or(MediaFiles::isVideoFile(path)), pending))
                co_return;
        }
        _storeImportBatch(pending);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    co_await _endImport(error);
}

// ------------------------------------------------------------ one file

QCoro::Task<> LibraryService::_insertWithMetadata(QString path, bool isVideo, bool isAdHoc) {
    QPointer<LibraryService> self(this);
    const std::optional<TrackTags> tags = co_await _tagsForInsert(path, isVideo);
    if (!self || _disposed)
        co_return;
    _storeInserted(path, isVideo, isAdHoc, tags);
}

QCoro::Task<std::optional<TrackTags>> LibraryService::_tagsForInsert(QString path, bool isVideo) {
    if (isVideo) {
        TrackTags tags;
        tags.title = _basename(path);
        co_return tags;
    }
    std::optional<TrackTags> tags;
    try {
        if (_tagParser)
            tags = co_await _tagParser(path);
    } catch (const std::exception&) {
        tags.reset();
    }
    co_return tags;
}

void LibraryService::_storeInserted(const QString& path, bool isVideo, bool isAdHoc,
                                    const std::optional<TrackTags>& tags) {
    // A row that cannot be stored as read is stored with less, or not at all;
    // a failure of the file itself ends the caller's run instead.
    const auto tryInsert = [&](const TrackTags& fields) {
        try {
            _database->insertTrack(path, isVideo, isAdHoc, fields);
            return true;
        } catch (const std::exception& e) {
            if (StorageFault::isStorageFault(e))
                throw;
            return false;
        }
    };
    if (isVideo)
        tryInsert(tags.value_or(TrackTags{})); // the row stays missing; the caller checks for it
    else if (!tags || !tryInsert(*tags))
        tryInsert(TrackTags{});
    if (!isAdHoc)
        _database->markAsLibraryTrack(path);
}

void LibraryService::_storeImportBatch(QList<PendingImport>& pending) {
    if (pending.isEmpty())
        return;
    const QList<PendingImport> batch = std::exchange(pending, {});
    sql::Transaction transaction(_database->connection());
    for (const PendingImport& row : batch)
        _storeInserted(row.path, row.isVideo, false, row.tags);
    transaction.commit();
    _importStored += int(batch.size());
}
