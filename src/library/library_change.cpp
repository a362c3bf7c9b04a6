/*
 * Builds the change records a list notification carries and folds two changes into one. The
 * factories fill `paths` and set `count` from its size. `then` merges only changes of the same
 * kind, and anything it cannot describe becomes a reset.
 */
#include "library/library_change.h"

#include <QSet>

LibraryChange LibraryChange::changed(QStringList paths) {
    LibraryChange c;
    c.kind = Kind::rowsChanged;
    c.paths = std::move(paths);
    c.count = int(c.paths.size());
    return c;
}

LibraryChange LibraryChange::inserted(int first, QStringList paths) {
    LibraryChange c;
    c.kind = Kind::rowsInserted;
    c.paths = std::move(paths);
    c.first = first;
    c.count = int(c.paths.size());
    return c;
}

LibraryChange LibraryChange::removed(QStringList paths) {
    LibraryChange c;
    c.kind = Kind::rowsRemoved;
    c.paths = std::move(paths);
    c.count = int(c.paths.size());
    return c;
}

LibraryChange LibraryChange::moved(QStringList paths, int destination, int first) {
    LibraryChange c;
    c.kind = Kind::rowsMoved;
    c.paths = std::move(paths);
    c.first = first;
    c.count = int(c.paths.size());
    c.destination = destination;
    return c;
}

namespace {
// Keeps all of `a` in order, then appends each path of `b` not seen yet. Repeats inside `b` are
// dropped; repeats already inside `a` stay. Example: a = {x, y}, b = {y, z, z} gives {x, y, z}.
QStringList unionOf(const QStringList& a, const QStringList& b) {
    QStringList out = a;
    QSet<QString> seen(a.cbegin(), a.cend());
    for (const QString& p : b)
        if (!seen.contains(p)) {
            seen.insert(p);
            out.append(p);
        }
    return out;
}
} // namespace

LibraryChange LibraryChange::then(const LibraryChange& later) const {
    if (kind == Kind::reset || later.kind == Kind::reset)
        return wholeList();
    if (kind != later.kind)
        return wholeList();
    switch (kind) {
    case Kind::rowsChanged:
        return changed(unionOf(paths, later.paths));
    case Kind::rowsRemoved:
        return removed(unionOf(paths, later.paths));
    case Kind::rowsInserted:
        // The later block must start right where this one ends. Example: first 3, count 2 followed
        // by first 5 gives inserted(3, both lists), count 4; a later first of 4 gives a reset.
        if (later.first == first + count)
            return inserted(first, paths + later.paths);
        return wholeList();
    // rowsMoved lands here: two moves are never merged.
    default:
        return wholeList();
    }
}
