#pragma once

#include "library/library_change.h"
#include "library/track.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The sizes of the library's sections (ALL AUDIO, ALL VIDEOS, ALL STREAMS)
// and its favourites in library order, kept up to date from the library's
// change notifications.
//
// A full pass over a large library costs several milliseconds, and most
// changes touch a handful of rows (a favourite flip, a play count, a delete),
// so a change that names its rows only revisits those rows: it remembers
// what each row counted for, takes the old contribution out and puts the new
// one in. A reset, or a change whose description does not match the list it
// is applied to, falls back to the full pass, so the result is always that
// of a full pass.
class LibrarySectionCounts {
public:
    // Library index of a path, -1 when the library has no such row.
    using IndexOf = std::function<qsizetype(const QString&)>;

    int audio() const { return _audio; }
    int video() const { return _video; }
    int streams() const { return _streams; }
    const QStringList& favorites() const { return _favorites; }
    // How many full passes were made: a change that names its rows makes none.
    int fullPasses() const { return _fullPasses; }

    // Counts `tracks` from scratch.
    void recount(const QList<Track>& tracks);
    // Follows `change`, after which the library holds `tracks`; `indexOf`
    // answers for that same list.
    void follow(const LibraryChange& change, const QList<Track>& tracks, const IndexOf& indexOf);

private:
    // What one row counts for.
    enum Flag : quint8 {
        audioFlag = 1,
        videoFlag = 2,
        streamFlag = 4,
        favoriteFlag = 8,
    };
    static quint8 _flagsOf(const Track& t);
    void _add(quint8 flags, int sign);
    bool _followChanged(const LibraryChange& change, const QList<Track>& tracks, const IndexOf& indexOf);
    bool _followRemoved(const LibraryChange& change);
    bool _followInserted(const LibraryChange& change, const QList<Track>& tracks, const IndexOf& indexOf);
    bool _followMoved(const LibraryChange& change, const IndexOf& indexOf);
    // Places a new favourite among the others by its library index.
    bool _insertFavorite(const QString& path, const IndexOf& indexOf);
    bool _removeFavorite(const QString& path, const IndexOf& indexOf);

    int _audio = 0;
    int _video = 0;
    int _streams = 0;
    QStringList _favorites;
    QHash<QString, quint8> _flags;
    int _fullPasses = 0;
};
