/*
 * Keeps a flag byte per path in `_flags` recording what that row last counted for, and three
 * running counters that `_add` moves by plus or minus one from those bytes. Favourites are not
 * counted in a counter: they are the `_favorites` list, which is kept sorted by library index
 * through `indexOf` so that binary search can place or find a path. `follow` sends each change
 * kind to its own handler. Any handler that meets a row it cannot account for returns false, and
 * `follow` then throws the partial edits away by recounting from the list.
 */
#include "modules/main/library/library_section_counts.h"

#include "utils/media_files.h"

#include <QSet>

#include <algorithm>

// Example: a local audio file that is a favourite gives audioFlag | favoriteFlag = 9, and a stream
// link flagged as video gives videoFlag | streamFlag = 6.
quint8 LibrarySectionCounts::_flagsOf(const Track& t) {
    // Each count is what its section lists: a stream link flagged as video is
    // in both ALL VIDEOS and ALL STREAMS, and in neither case in ALL AUDIO.
    const bool stream = MediaFiles::isStreamUrl(t.path);
    quint8 flags = 0;
    if (t.isVideo)
        flags |= videoFlag;
    else if (!stream)
        flags |= audioFlag;
    if (stream)
        flags |= streamFlag;
    // The favourite bit is independent of the section bits, so `_add` ignores it and the favourite
    // count is the length of `_favorites`.
    if (t.isFavorite)
        flags |= favoriteFlag;
    return flags;
}

// `sign` is +1 to add a row's contribution and -1 to take it out; for example, flags 6 with -1
// lowers both `_video` and `_streams` by one.
void LibrarySectionCounts::_add(quint8 flags, int sign) {
    _audio += (flags & audioFlag) ? sign : 0;
    _video += (flags & videoFlag) ? sign : 0;
    _streams += (flags & streamFlag) ? sign : 0;
}

void LibrarySectionCounts::recount(const QList<Track>& tracks) {
    ++_fullPasses;
    _audio = _video = _streams = 0;
    _favorites.clear();
    _flags.clear();
    _flags.reserve(tracks.size());
    for (const Track& t : tracks) {
        const quint8 flags = _flagsOf(t);
        _add(flags, 1);
        // Appending in list order leaves `_favorites` sorted by library index, which every later
        // `_insertFavorite` and `_removeFavorite` relies on.
        if (flags & favoriteFlag)
            _favorites << t.path;
        _flags.insert(t.path, flags);
    }
}

void LibrarySectionCounts::follow(const LibraryChange& change, const QList<Track>& tracks,
                                  const IndexOf& indexOf) {
    bool followed = false;
    switch (change.kind) {
    case LibraryChange::Kind::rowsChanged:
        followed = _followChanged(change, tracks, indexOf);
        break;
    case LibraryChange::Kind::rowsRemoved:
        followed = _followRemoved(change);
        break;
    case LibraryChange::Kind::rowsInserted:
        followed = _followInserted(change, tracks, indexOf);
        break;
    case LibraryChange::Kind::rowsMoved:
        followed = _followMoved(change, indexOf);
        break;
    // A reset names no rows, so `followed` stays false and the full pass below runs.
    case LibraryChange::Kind::reset:
        break;
    }
    // A description that does not fit the list (a row it names is missing,
    // or the rows remembered are not the rows the list holds) is not patched
    // up: the counts are made again from the list itself.
    if (!followed || _flags.size() != tracks.size())
        recount(tracks);
}

// Each named path must be found by `indexOf` at a row holding that same path, and must already be
// remembered; rows whose flags did not change are skipped.
bool LibrarySectionCounts::_followChanged(const LibraryChange& change, const QList<Track>& tracks,
                                          const IndexOf& indexOf) {
    for (const QString& path : change.paths) {
        const qsizetype i = indexOf(path);
        const auto old = _flags.find(path);
        if (i < 0 || i >= tracks.size() || tracks[i].path != path || old == _flags.end())
            return false;
        const quint8 before = *old;
        const quint8 after = _flagsOf(tracks[i]);
        if (before == after)
            continue;
        *old = after;
        // Example: unfavouriting an audio track gives before 9 and after 1, so audio goes down and
        // then up by one (no net change), and the favourite bit differs.
        _add(before, -1);
        _add(after, 1);
        // XOR keeps only the bits that flipped; only a flip of the favourite bit moves the path in
        // `_favorites`.
        if ((before ^ after) & favoriteFlag) {
            const bool placed =
                (after & favoriteFlag) ? _insertFavorite(path, indexOf) : _removeFavorite(path, indexOf);
            if (!placed)
                return false;
        }
    }
    return true;
}

// The removed rows are no longer in the list, so only the remembered flags are used; favourites to
// drop are gathered first so that `_favorites` is scanned once.
bool LibrarySectionCounts::_followRemoved(const LibraryChange& change) {
    QSet<QString> gone;
    for (const QString& path : change.paths) {
        const auto old = _flags.find(path);
        if (old == _flags.end())
            return false;
        _add(*old, -1);
        if (*old & favoriteFlag)
            gone.insert(path);
        _flags.erase(old);
    }
    if (!gone.isEmpty())
        _favorites.removeIf([&](const QString& p) { return gone.contains(p); });
    return true;
}

bool LibrarySectionCounts::_followInserted(const LibraryChange& change, const QList<Track>& tracks,
                                           const IndexOf& indexOf) {
    // The paths describe one block starting at `change.first`; for example, first 3 with two paths
    // must match tracks[3] and tracks[4].
    if (change.first < 0 || change.first + change.paths.size() > tracks.size())
        return false;
    for (qsizetype k = 0; k < change.paths.size(); ++k) {
        const Track& t = tracks[change.first + k];
        // A path that is already remembered would be counted twice, so it fails the change.
        if (t.path != change.paths[k] || _flags.contains(t.path))
            return false;
        const quint8 flags = _flagsOf(t);
        _flags.insert(t.path, flags);
        _add(flags, 1);
        // `indexOf` answers for the list after the insert, and the older favourites keep their
        // relative order, so the binary search still sees a sorted list.
        if ((flags & favoriteFlag) && !_insertFavorite(t.path, indexOf))
            return false;
    }
    return true;
}

bool LibrarySectionCounts::_followMoved(const LibraryChange& change, const IndexOf& indexOf) {
    // A move changes no count, only the order of the favourites among the
    // moved rows and the others; the others keep their order among
    // themselves, so only the moved favourites need placing again.
    QSet<QString> moved;
    for (const QString& path : change.paths) {
        const auto flags = _flags.constFind(path);
        // A moved path must still be in the list, or it could not be placed again.
        if (flags == _flags.cend() || indexOf(path) < 0)
            return false;
        if (*flags & favoriteFlag)
            moved.insert(path);
    }
    if (moved.isEmpty())
        return true;
    // Taking every moved favourite out first leaves a list that is sorted under the new indexes
    // before any of them is placed again.
    _favorites.removeIf([&](const QString& p) { return moved.contains(p); });
    for (const QString& path : change.paths)
        if (moved.contains(path) && !_insertFavorite(path, indexOf))
            return false;
    return true;
}

// Each comparison calls `indexOf`. Example: favourites at indexes 2, 7 and 9 and a new one at 5 go
// in before the one at 7.
bool LibrarySectionCounts::_insertFavorite(const QString& path, const IndexOf& indexOf) {
    const qsizetype index = indexOf(path);
    if (index < 0)
        return false;
    const auto at = std::lower_bound(_favorites.begin(), _favorites.end(), index,
                                     [&](const QString& p, qsizetype i) { return indexOf(p) < i; });
    _favorites.insert(at, path);
    return true;
}

// The path is still in the list with its current index, so the search lands on its own slot;
// anything else there means `_favorites` no longer matches the list.
bool LibrarySectionCounts::_removeFavorite(const QString& path, const IndexOf& indexOf) {
    const qsizetype index = indexOf(path);
    const auto at = std::lower_bound(_favorites.begin(), _favorites.end(), index,
                                     [&](const QString& p, qsizetype i) { return indexOf(p) < i; });
    if (at == _favorites.end() || *at != path)
        return false;
    _favorites.erase(at);
    return true;
}
