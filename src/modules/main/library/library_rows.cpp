/*
 * Turns the library's tracks, the selected section or playlist and the search query into the list
 * of shown rows that the table model reads, each row being an index into _all. Signals of the
 * library and the app state only mark what is stale and queue one _rebuild. _rebuild refreshes the
 * entries (all of them, or only the changed paths), redoes the section's rows when needed, then
 * filters them by the fuzzy search, narrowing from the previous match ends when the query only
 * grew. Cells other than title and size come from the library's own record, found by index and
 * checked by path; size sort keys come later from the file-size cache.
 */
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

LibraryRows::LibraryRows(QObject* parent)
    : LibraryRows(ServiceRegistry::get<LibraryService>(), ServiceRegistry::get<AppState>(), parent) {}

LibraryRows::LibraryRows(LibraryService* library, AppState* app, QObject* parent)
    : QObject(parent), _library(library), _app(app), _sizes(ServiceRegistry::get<FileSizeCache>()) {
    // The model reads the rows as it is made: only once they exist.
    _model = std::make_unique<ZTableModel>(this);
    // The unique_ptr owns the model; C++ ownership keeps the QML engine, which reaches it through
    // the model property, from deleting it as well.
    QJSEngine::setObjectOwnership(_model.get(), QJSEngine::CppOwnership);
    // Lengths read for a size sort: the model re-reads the sort keys and
    // moves the rows to their place.
    connect(_sizes, &FileSizeCache::arrived, this, [this] {
        // Other sort keys do not depend on lengths, so arrivals are ignored unless the table sorts
        // by size.
        if (_model->sortColumn() == QLatin1String("filesize"))
            _model->sourceChanged();
    });
    // Marks everything stale and queues the first rebuild; until it runs there are no rows.
    _connect();
}

// _model is the first member declared, so it would otherwise be destroyed last, after the _all and
// _rows it reads through this object.
LibraryRows::~LibraryRows() {
    // The model reads the rows until it goes.
    _model.reset();
}

// Drops earlier connections before making new ones, so a second call does not double the handlers.
// Everything is marked stale because nothing is known of the services' current state. A null
// service gets no connection and reads as empty.
void LibraryRows::_connect() {
    for (const auto& c : std::as_const(_connections))
        disconnect(c);
    _connections.clear();
    _libraryDirty = true;
    _sectionDirty = true;
    if (_library)
        _connections << connect(_library, &LibraryService::tracksChanged, this, &LibraryRows::_onTracksChanged);
    if (_app) {
        // Both the playlist id and its paths decide the section's rows, so either marks the
        // section stale; a query change only schedules, as the search is applied to the section
        // rows without redoing them.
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
    // A rowsChanged on a clean library names the paths to re-prepare; any other change, or one
    // that arrives while a whole refresh is already due, needs the whole list refreshed. The
    // section is always redone, since the video and favourite flags decide membership.
    if (change.kind == LibraryChange::Kind::rowsChanged && !_libraryDirty)
        _changedPaths << change.paths;
    else
        _libraryDirty = true;
    _sectionDirty = true;
    _schedule();
}

void LibraryRows::_schedule() {
    // _pending stays set until the queued _rebuild runs in a later event-loop turn, so a
    // tracksChanged followed by a librarySearchQueryChanged in the same turn give a single
    // rebuild.
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(this, &LibraryRows::_rebuild, Qt::QueuedConnection);
}

QVariantList LibraryRows::columns() {
    // Built on the first call and shared by every later call; the order of the table is the order
    // of the columns.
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
    // No selection is the audio section; -1, -2 and -3 pick the fixed sections, and any other id,
    // including other negative ones, is a playlist.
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
    // Reads _query, the query of the last rebuild, so a change shows up with that rebuild's
    // sectionChanged.
    return listSelected() && _query.isEmpty();
}

size_t LibraryRows::_madeFrom(const Track& t) {
    // An absent text hashes as a null view. The hash covers the path and every text _prepare
    // reads; the flags are left out because the refresh copies them anew.
    const auto text = [](const std::optional<QString>& v) { return v ? QStringView(*v) : QStringView(); };
    return qHashMulti(0, t.path, text(t.title), text(t.artist), text(t.album), text(t.genre));
}

quint32 LibraryRows::_word(const std::optional<QString>& text) {
    // Absent and empty texts share one key. Keys are the original texts, so "ABBA" and "abba" get
    // two ids with the same lower-cased text. The first distinct text gets id 0, the next 1, and
    // ids stay valid since nothing is removed.
    const QString& key = text ? *text : QString();
    const auto found = _wordOf.constFind(key);
    if (found != _wordOf.constEnd())
        return *found;
    const auto id = quint32(_words.size());
    _words.push_back(key.toLower());
    _wordOf.insert(key, id);
    return id;
}

LibraryRows::Entry LibraryRows::_prepare(const Track& track) {
    Entry e;
    e.path = track.path;
    e.title = LibraryCells::titleOf(track).toLower();
    e.fileName = LibraryCells::fileNameOf(track.path).toLower();
    e.words[0] = _word(track.artist);
    e.words[1] = _word(track.album);
    e.words[2] = _word(track.genre);
    e.made = _madeFrom(track);
    e.video = track.isVideo;
    e.stream = MediaFiles::isStreamUrl(track.path);
    e.favorite = track.isFavorite;
    return e;
}

const Track& LibraryRows::_record(int entry) const {
    static const Track none;
    // The path is passed along with the index; no library, entry -1 or a null answer give the
    // static empty track, so callers always hold a valid reference.
    const Track* t = _library && entry >= 0 ? _library->libraryRecord(entry, _all[size_t(entry)].path) : nullptr;
    return t ? *t : none;
}

int LibraryRows::_entryOf(const QString& path) const {
    const qsizetype at = _library ? _library->libraryIndex(path) : -1;
    // The library's list and _all agree after each rebuild's refresh; a list
    // changed since then (its notification still queued) must not be read
    // through them.
    return at >= 0 && size_t(at) < _all.size() && _all[size_t(at)].path == path ? int(at) : -1;
}

// The library's order mostly survives a change (rows added at the end, a
// few removed), so old entries are found by walking both lists together;
// the first disagreement indexes the old entries by path.
void LibraryRows::_refreshLibrary() {
    // The list is read once per refresh; old keeps the previous entries so that unchanged tracks
    // reuse their prepared texts.
    const QList<Track> tracks = _library ? _library->tracks() : QList<Track>();
    std::vector<Entry> old = std::exchange(_all, {});
    _all.reserve(size_t(tracks.size()));
    QHash<QString, int> oldAt;
    size_t next = 0;
    for (const Track& t : tracks) {
        int o = -1;
        // Example: old a,b,c,d and new a,c,d,e. a matches old[0]; c meets b, so oldAt is built, c
        // is found at 2 and the walk goes on from 3; d matches old[3]; e is in neither list and is
        // prepared.
        if (next < old.size() && old[next].path == t.path) {
            o = int(next++);
        } else if (!old.empty()) {
            if (oldAt.isEmpty()) {
                oldAt.reserve(qsizetype(old.size()));
                for (size_t i = 0; i < old.size(); ++i)
                    oldAt.insert(old[i].path, int(i));
            }
            o = oldAt.value(t.path, -1);
            if (o >= 0)
                next = size_t(o) + 1;
        }
        // An entry is reused only when its texts hash the same; otherwise it is made again.
        if (o >= 0 && old[size_t(o)].made == _madeFrom(t)) {
            Entry e = std::move(old[size_t(o)]);
            e.path = t.path; // after a reload, the old text would be a second copy
            // Video and favourite are not in the hash, so they are always copied from the current
            // track.
            e.video = t.isVideo;
            e.favorite = t.isFavorite;
            _all.push_back(std::move(e));
        } else {
            _all.push_back(_prepare(t));
        }
    }
}

void LibraryRows::_refreshChanged(const QStringList& paths) {
    // Each path is re-prepared at its own index; a path whose entry cannot be confirmed, because
    // it left the library or the list moved since the last refresh, is skipped.
    if (!_library)
        return;
    for (const QString& path : paths) {
        const int e = _entryOf(path);
        if (const Track* t = e >= 0 ? _library->libraryRecord(e, path) : nullptr)
            _all[size_t(e)] = _prepare(*t);
    }
}

std::vector<int> LibraryRows::_sectionRows() const {
    std::vector<int> out;
    // Null paths mean the selection has no stored list: favourites then fall back to library
    // order, and a playlist shows nothing.
    const std::optional<QStringList> paths = _app ? _app->selectedPlaylistPaths() : std::nullopt;
    const int n = int(_all.size());
    switch (_sectionOf(_selectedId)) {
    case Section::allAudio:
        // All audio is everything that is neither a video nor a stream.
        for (int i = 0; i < n; ++i)
            if (!_all[size_t(i)].video && !_all[size_t(i)].stream)
                out.push_back(i);
        break;
    case Section::allVideos:
        for (int i = 0; i < n; ++i)
            if (_all[size_t(i)].video)
                out.push_back(i);
        break;
    case Section::allStreams:
        for (int i = 0; i < n; ++i)
            if (_all[size_t(i)].stream)
                out.push_back(i);
        break;
    case Section::favorites: {
        if (!paths) {
            for (int i = 0; i < n; ++i)
                if (_all[size_t(i)].favorite)
                    out.push_back(i);
            break;
        }
        // The dragged order first, then favourites made since, in library
        // order; a key appears once, as the table requires.
        std::vector<bool> seen(_all.size(), false);
        for (const QString& p : *paths) {
            const int e = _entryOf(p);
            if (e >= 0 && _all[size_t(e)].favorite && !seen[size_t(e)]) {
                seen[size_t(e)] = true;
                out.push_back(e);
            }
        }
        for (int i = 0; i < n; ++i)
            if (_all[size_t(i)].favorite && !seen[size_t(i)])
                out.push_back(i);
        break;
    }
    case Section::playlist: {
        if (!paths)
            break;
        // Paths not in the library are dropped, and a repeated path is shown once, at its first
        // place.
        std::vector<bool> seen(_all.size(), false);
        for (const QString& p : *paths) {
            const int e = _entryOf(p);
            if (e >= 0 && !seen[size_t(e)]) {
                seen[size_t(e)] = true;
                out.push_back(e);
            }
        }
        break;
    }
    }
    return out;
}

QStringView LibraryRows::_text(const Entry& e, int field) const {
    // Field order is title, artist, album, genre, file name; fields 1 to 3 map to words[0] to
    // words[2].
    switch (field) {
    case 0:
        return e.title;
    case 4:
        return e.fileName;
    default:
        return _words[e.words[field - 1]];
    }
}

qint64 LibraryRows::_matchFrom(const Entry& e, QStringView query, int field) const {
    // The first text that holds the query wins. Example: query "ab" not in the title but in the
    // artist "abba": fuzzyMatchFrom gives 2, so the result is (1 << 32) | 2.
    for (; field < searchedTexts; ++field)
        if (const qsizetype at = LibraryCells::fuzzyMatchFrom(_text(e, field), query, 0); at >= 0)
            return qint64(field) << matchFieldShift | at;
    return -1;
}

// The texts before the one that held the previous query did not hold it, so
// they cannot hold a longer one; that text's greedy match goes on with the
// added characters; the texts after it are tested whole.
qint64 LibraryRows::_matchOnward(const Entry& e, qint64 previous, QStringView added, QStringView query) const {
    // The high bits give the text that held the previous query, and the low bits where its match
    // ended.
    const int field = int(previous >> matchFieldShift);
    const qsizetype at = LibraryCells::fuzzyMatchFrom(_text(e, field), added, previous & matchEndMask);
    if (at >= 0)
        return qint64(field) << matchFieldShift | at;
    // If the added characters do not follow on in that text, the whole query is tried on the later
    // texts only.
    return _matchFrom(e, query, field + 1);
}

void LibraryRows::_rebuild() {
    // Cleared first, so a change signalled during this rebuild queues another one.
    _pending = false;
    ++_rebuilds;
    // Taken before anything changes, to tell at the end whether sectionChanged is due.
    const bool wasReorderable = reorderable();
    const Section oldSection = section();
    // Entries are refreshed before the section rows, which read their flags and find playlist
    // paths through them.
    if (_libraryDirty)
        _refreshLibrary();
    else if (!_changedPaths.isEmpty())
        _refreshChanged(_changedPaths);
    _libraryDirty = false;
    _changedPaths.clear();

    const std::optional<int> id = _app ? _app->selectedPlaylistId() : std::nullopt;
    const QString query = _app ? _app->librarySearchQuery().toLower() : QString();
    // A changed id redoes the section even when no selection signal marked it.
    const bool sectionRedone = _sectionDirty || id != _selectedId;
    _selectedId = id;
    if (sectionRedone) {
        _section = _sectionRows();
        _sectionDirty = false;
    }
    // A query that extends the previous one can only drop rows: only the
    // shown rows are tested again, each from where its match of the
    // previous query ended, and the table hears which of them stay (or
    // nothing, when all do), so it keeps its order instead of reading every
    // row again.
    const bool narrowing = !sectionRedone && query.startsWith(_query);
    // An unchanged query on an unchanged section falls through both branches and leaves the rows
    // and the model alone.
    if (narrowing && query != _query) {
        // Resuming needs one end per shown row of a non-empty previous query; after an empty query
        // the rows are the whole section and each is tested from the start. Example: "ab" to "abc"
        // resumes each row with "c" from where its "ab" match ended.
        const bool resumable = !_query.isEmpty() && _matchEnds.size() == _rows.size();
        const QStringView added = QStringView(query).mid(_query.size());
        std::vector<int> kept;
        std::vector<qint64> ends;
        kept.reserve(_rows.size());
        ends.reserve(_rows.size());
        for (size_t i = 0; i < _rows.size(); ++i) {
            const Entry& e = _all[size_t(_rows[i])];
            const qint64 end = resumable ? _matchOnward(e, _matchEnds[i], added, query) : _matchFrom(e, query, 0);
            if (end >= 0) {
                kept.push_back(int(i));
                ends.push_back(end);
            }
        }
        _matchEnds = std::move(ends);
        // sourceFiltered gets the positions of the kept rows among the old rows.
        if (kept.size() != _rows.size()) {
            std::vector<int> rows;
            rows.reserve(kept.size());
            for (const int i : kept)
                rows.push_back(_rows[size_t(i)]);
            _rows = std::move(rows);
            _model->sourceFiltered(kept);
        }
    } else if (sectionRedone || query != _query) {
        const std::vector<int> previous = std::exchange(_rows, {});
        _matchEnds.clear();
        // An empty query shows the whole section and keeps no match ends.
        if (query.isEmpty()) {
            _rows = _section;
        } else {
            for (const int e : _section)
                if (const qint64 end = _matchFrom(_all[size_t(e)], query, 0); end >= 0) {
                    _rows.push_back(e);
                    _matchEnds.push_back(end);
                }
        }
        // A shorter or another query on the same section may give the same
        // rows: the table then has nothing to do.
        if (sectionRedone || _rows != previous)
            _model->sourceChanged();
    }
    // Compared before _query takes the new text; clearing the search is not a new search.
    const bool newSearch = query != _query && !query.isEmpty();
    _query = query;
    // Compared with the values taken at the start of the rebuild.
    if (wasReorderable != reorderable() || oldSection != section())
        emit sectionChanged();
    emit rebuilt();
    if (newSearch)
        emit searchChanged();
}

QStringList LibraryRows::keys() const {
    QStringList out;
    out.reserve(qsizetype(_rows.size()));
    for (const int e : _rows)
        out << _all[size_t(e)].path;
    return out;
}

QString LibraryRows::cellText(int row, const QString& columnId, int displayIndex) const {
    return LibraryCells::cellText(track(row), columnId, displayIndex);
}

QString LibraryRows::key(int row) const {
    // Past the rows the key is empty.
    const int e = _entryAt(row);
    return e >= 0 ? _all[size_t(e)].path : QString();
}

QString LibraryRows::title(int row) const {
    return LibraryCells::titleOf(track(row));
}

ZTableSortKey LibraryRows::sortKey(int row, const QString& columnId) const {
    const int at = _entryAt(row);
    if (at < 0)
        return {};
    const Entry& e = _all[size_t(at)];
    // The prepared lower-cased title, with 0 as its number, sorts the TITLE column without reading
    // the record.
    if (columnId == QLatin1String("title"))
        return {e.title, 0};
    if (columnId == QLatin1String("filesize"))
        return _sizeKey(e.path);
    // Every other column is derived from the library's record.
    return LibraryCells::sortKey(track(row), columnId);
}

// The UI thread never reads a length for a sort: one not yet known counts as
// 0 until the worker's answer arrives, and all the unknown ones of this turn
// go out as one request.
ZTableSortKey LibraryRows::_sizeKey(const QString& path) const {
    // Without a cache, every size key is empty.
    if (!_sizes)
        return {};
    if (const std::optional<qint64> known = _sizes->cached(path))
        return {{}, double(*known)};
    // _sizesWanted is mutable because sort keys are read through const methods. The first unknown
    // path of a batch queues one request on the cache object and later ones only join the list;
    // the request empties it, so the next unknown path starts a new batch. The QPointer skips the
    // request if this object is gone by then.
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
    // The column does not change the comparison; the sort keys already hold what each column
    // compares.
    return LibraryCells::compareKeys(a, b);
}

QUrl LibraryRows::artworkUrl(int row) const {
    // A track without artwork has an empty URL.
    const Track& t = track(row);
    return t.hasArtwork ? QUrl(ArtworkImageProvider::urlFor(t.path, t.artworkRevision)) : QUrl();
}
