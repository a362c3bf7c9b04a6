#include "modules/main/library/library_rows.h"

#include "library/artwork_image_provider.h"
#include "library/library_change.h"
#include "library/library_service.h"
#include "modules/main/library/file_size_cache.h"
#include "modules/main/library/library_cells.h"
#include "state/app_state.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QJSEngine>
#include <QSet>

LibraryRows::LibraryRows(QObject* parent)
    : LibraryRows(ServiceRegistry::get<LibraryService>(), ServiceRegistry::get<AppState>(), parent) {}

LibraryRows::LibraryRows(LibraryService* library, AppState* app, QObject* parent)
    : QObject(parent), _library(library), _app(app), _sizes(ServiceRegistry::get<FileSizeCache>()) {
    // The model reads the rows as it is made: only once they exist.
    _model = std::make_unique<ZTableModel>(this);
    QJSEngine::setObjectOwnership(_model.get(), QJSEngine::CppOwnership);
    // Lengths read for a size sort: the model re-reads the sort keys and
    // moves the rows to their place.
    connect(_sizes, &FileSizeCache::arrived, this, [this] {
        if (_model->sortColumn() == QLatin1String("filesize"))
            _model->sourceChanged();
    });
    _connect();
}

LibraryRows::~LibraryRows() {
    // The model reads the rows until it goes.
    _model.reset();
}

void LibraryRows::_connect() {
    for (const auto& c : std::as_const(_connections))
        disconnect(c);
    _connections.clear();
    _libraryDirty = true;
    _sectionDirty = true;
    if (_library)
        _connections << connect(_library, &LibraryService::tracksChanged, this, &LibraryRows::_onTracksChanged);
    if (_app) {
        const auto selection = [this] {
            _sectionDirty = true;
            _schedule();
        };
        _connections << connect(_app, &AppState::selectedPlaylistIdChanged, this, selection);
        _connections << connect(_app, &AppState::selectedPlaylistPathsChanged, this, selection);
        _connections << connect(_app, &AppState::librarySearchQueryChanged, this, &LibraryRows::_schedule);
    }
    _schedule();
}

void LibraryRows::_onTracksChanged(const LibraryChange& change) {
    if (change.kind == LibraryChange::Kind::rowsChanged && !_libraryDirty)
        _changedPaths << change.paths;
    else
        _libraryDirty = true;
    _sectionDirty = true;
    _schedule();
}

void LibraryRows::_schedule() {
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(this, &LibraryRows::_rebuild, Qt::QueuedConnection);
}

QVariantList LibraryRows::columns() {
    static const QVariantList all = [] {
        const struct {
            const char* id;
            const char16_t* title;
            int width;
        } table[] = {
            {"#", u"#", 40},
            {"favorite", u"\u2665", 30},
            {"artwork", u"ART", 36},
            {"title", u"TITLE", 220},
            {"artist", u"ARTIST", 150},
            {"album", u"ALBUM", 140},
            {"genre", u"GENRE", 80},
            {"year", u"YEAR", 56},
            {"bpm", u"BPM", 56},
            {"key", u"KEY", 50},
            {"playcount", u"PLAYS", 50},
            {"filename", u"FILENAME", 200},
            {"filetype", u"TYPE", 55},
            {"filesize", u"SIZE", 80},
            {"tracknumber", u"TRACK #", 65},
            {"discnumber", u"DISC", 50},
            {"composer", u"COMPOSER", 130},
            {"comment", u"COMMENT", 160},
            {"duration", u"DURATION", 75},
            {"samplerate", u"SAMPLE RATE", 95},
            {"bitdepth", u"BIT DEPTH", 75},
            {"bitrate", u"BITRATE", 75},
            {"channels", u"CHANNELS", 70},
        };
        QVariantList out;
        for (const auto& c : table)
            out << QVariantMap{{QStringLiteral("id"), QString::fromLatin1(c.id)},
                               {QStringLiteral("title"), QString::fromUtf16(c.title)},
                               {QStringLiteral("width"), c.width}};
        return out;
    }();
    return all;
}

QStringList LibraryRows::defaultVisibleIds() {
    return {QStringLiteral("#"),     QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
            QStringLiteral("genre"), QStringLiteral("year"),  QStringLiteral("bpm"),    QStringLiteral("key")};
}

LibraryRows::Section LibraryRows::_sectionOf(std::optional<int> id) {
    if (!id)
        return Section::allAudio;
    switch (*id) {
    case -1:
        return Section::favorites;
    case -2:
        return Section::allVideos;
    case -3:
        return Section::allStreams;
    default:
        return Section::playlist;
    }
}

bool LibraryRows::reorderable() const {
    return listSelected() && _query.isEmpty();
}

LibraryRows::Row LibraryRows::_prepare(const Track& track) {
    auto p = std::make_shared<Prepared>();
    p->track = track;
    p->title = LibraryCells::titleOf(track);
    p->stream = MediaFiles::isStreamUrl(track.path);
    p->search[0] = p->title.toLower();
    p->search[1] = track.artist.value_or(QString()).toLower();
    p->search[2] = track.album.value_or(QString()).toLower();
    p->search[3] = track.genre.value_or(QString()).toLower();
    p->search[4] = LibraryCells::fileNameOf(track.path).toLower();
    return p;
}

void LibraryRows::_refreshLibrary() {
    const QList<Track> tracks = _library ? _library->tracks() : QList<Track>();
    std::vector<Row> all;
    all.reserve(size_t(tracks.size()));
    QHash<QString, Row> byPath;
    byPath.reserve(tracks.size());
    for (const Track& t : tracks) {
        Row old = _byPath.value(t.path);
        Row row = old && old->track == t ? std::move(old) : _prepare(t);
        byPath.insert(t.path, row);
        all.push_back(std::move(row));
    }
    _all = std::move(all);
    _byPath = std::move(byPath);
}

void LibraryRows::_refreshChanged(const QStringList& paths) {
    if (!_library)
        return;
    // The old row -> its replacement: the library's rows are found by
    // identity, so a toggle hashes no path per row.
    QHash<const Prepared*, Row> fresh;
    for (const QString& path : paths) {
        const std::optional<Track> t = _library->libraryTrack(path);
        const auto old = _byPath.find(path);
        if (!t || old == _byPath.end() || fresh.contains(old->get()))
            continue;
        Row row = _prepare(*t);
        fresh.insert(old->get(), row);
        *old = std::move(row);
    }
    if (fresh.isEmpty())
        return;
    size_t left = size_t(fresh.size());
    for (Row& row : _all) {
        const auto it = fresh.constFind(row.get());
        if (it == fresh.constEnd())
            continue;
        row = *it;
        if (--left == 0)
            break;
    }
}

std::vector<LibraryRows::Row> LibraryRows::_sectionRows() const {
    std::vector<Row> out;
    const std::optional<QStringList> paths = _app ? _app->selectedPlaylistPaths() : std::nullopt;
    switch (_sectionOf(_selectedId)) {
    case Section::allAudio:
        for (const Row& r : _all)
            if (!r->track.isVideo && !r->stream)
                out.push_back(r);
        break;
    case Section::allVideos:
        for (const Row& r : _all)
            if (r->track.isVideo)
                out.push_back(r);
        break;
    case Section::allStreams:
        for (const Row& r : _all)
            if (r->stream)
                out.push_back(r);
        break;
    case Section::favorites: {
        if (!paths) {
            for (const Row& r : _all)
                if (r->track.isFavorite)
                    out.push_back(r);
            break;
        }
        // The dragged order first, then favourites made since, in library
        // order; a key appears once, as the table requires.
        QSet<QString> seen;
        for (const QString& p : *paths) {
            const Row r = _byPath.value(p);
            if (r && r->track.isFavorite && !seen.contains(p)) {
                seen.insert(p);
                out.push_back(r);
            }
        }
        for (const Row& r : _all)
            if (r->track.isFavorite && !seen.contains(r->track.path))
                out.push_back(r);
        break;
    }
    case Section::playlist: {
        if (!paths)
            break;
        QSet<QString> seen;
        for (const QString& p : *paths) {
            const Row r = _byPath.value(p);
            if (r && !seen.contains(p)) {
                seen.insert(p);
                out.push_back(r);
            }
        }
        break;
    }
    }
    return out;
}

bool LibraryRows::_matches(const Prepared& row, const QString& q) {
    for (const QString& text : row.search)
        if (LibraryCells::fuzzyMatchLowered(text, q))
            return true;
    return false;
}

void LibraryRows::_rebuild() {
    _pending = false;
    ++_rebuilds;
    const bool wasReorderable = reorderable();
    const Section oldSection = section();
    if (_libraryDirty)
        _refreshLibrary();
    else if (!_changedPaths.isEmpty())
        _refreshChanged(_changedPaths);
    _libraryDirty = false;
    _changedPaths.clear();

    const std::optional<int> id = _app ? _app->selectedPlaylistId() : std::nullopt;
    const QString query = _app ? _app->librarySearchQuery().toLower() : QString();
    const bool sectionRedone = _sectionDirty || id != _selectedId;
    _selectedId = id;
    if (sectionRedone) {
        _section = _sectionRows();
        _sectionDirty = false;
    }
    // A query that extends the previous one can only drop rows.
    const bool narrowing = !sectionRedone && !_query.isEmpty() && query.startsWith(_query);
    if (sectionRedone || query != _query) {
        const std::vector<Row>& from = narrowing ? _rows : _section;
        std::vector<Row> rows;
        if (query.isEmpty()) {
            rows = _section;
        } else {
            rows.reserve(from.size());
            for (const Row& r : from)
                if (_matches(*r, query))
                    rows.push_back(r);
        }
        _rows = std::move(rows);
    }
    _query = query;
    _model->sourceChanged();
    if (wasReorderable != reorderable() || oldSection != section())
        emit sectionChanged();
    emit rebuilt();
}

QStringList LibraryRows::keys() const {
    QStringList out;
    out.reserve(qsizetype(_rows.size()));
    for (const Row& r : _rows)
        out << r->track.path;
    return out;
}

QString LibraryRows::cellText(int row, const QString& columnId, int displayIndex) const {
    const Prepared& p = *_rows[size_t(row)];
    if (columnId == QLatin1String("title"))
        return p.title;
    return LibraryCells::cellText(p.track, columnId, displayIndex);
}

ZTableSortKey LibraryRows::sortKey(int row, const QString& columnId) const {
    const Prepared& p = *_rows[size_t(row)];
    if (columnId == QLatin1String("title"))
        return {p.search[0], 0};
    if (columnId == QLatin1String("filesize"))
        return _sizeKey(p.track.path);
    return LibraryCells::sortKey(p.track, columnId);
}

// The UI thread never reads a length for a sort: one not yet known counts as
// 0 until the worker's answer arrives, and all the unknown ones of this turn
// go out as one request.
ZTableSortKey LibraryRows::_sizeKey(const QString& path) const {
    if (!_sizes)
        return {};
    if (const std::optional<qint64> known = _sizes->cached(path))
        return {{}, double(*known)};
    _sizesWanted << path;
    if (_sizesWanted.size() == 1)
        QMetaObject::invokeMethod(
            _sizes.data(),
            [self = QPointer<const LibraryRows>(this)] {
                if (!self || !self->_sizes)
                    return;
                self->_sizes->request(std::exchange(self->_sizesWanted, {}));
            },
            Qt::QueuedConnection);
    return {};
}

int LibraryRows::compare(const ZTableSortKey& a, const ZTableSortKey& b, const QString&) const {
    return LibraryCells::compareKeys(a, b);
}

QUrl LibraryRows::artworkUrl(int row) const {
    const Track& t = _rows[size_t(row)]->track;
    return t.hasArtwork ? QUrl(ArtworkImageProvider::urlFor(t.path, t.artworkRevision)) : QUrl();
}
