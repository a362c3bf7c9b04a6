/*
 * A list model of playlists for QML: each row holds a playlist's id, name and member count. The
 * highlight flag is not stored in the row but read from a separate id set when asked. setPlaylists
 * builds the new rows, then picks the smallest notice that matches the change: per-row dataChanged
 * when the id sequence is the same, one row move through _tryMove when a single playlist moved,
 * and a full reset otherwise. setHighlighted swaps the id set and notifies only the rows whose
 * flag flipped.
 */
#include "modules/main/library/playlist_panel_model.h"

QVariant PlaylistPanelModel::data(const QModelIndex& index, int role) const {
    // A row at or past the end yields an empty variant.
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row& r = _rows[index.row()];
    switch (role) {
    case idRole:
        return r.id;
    case nameRole:
    case Qt::DisplayRole:
        return r.name;
    case countRole:
        return r.count;
    case highlightedRole:
        // Computed from the id set at each read, so changing highlights never touches _rows.
        return _highlighted.contains(r.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistPanelModel::roleNames() const {
    return {{idRole, "playlistId"}, {nameRole, "name"}, {countRole, "count"}, {highlightedRole, "highlighted"}};
}

void PlaylistPanelModel::setPlaylists(const QList<Playlist>& playlists, const QHash<qint64, int>& counts) {
    QList<Row> rows;
    rows.reserve(playlists.size());
    for (const Playlist& p : playlists)
        rows.append({p.id, p.name, counts.value(p.id, 0)});
    // The fast path needs equal length and the same id at every position; e.g. old [3,5,7] and new
    // [3,5,7] with only playlist 5 renamed emits one dataChanged, for row 1.
    bool sameIds = rows.size() == _rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].id == _rows[i].id;
    if (sameIds) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == _rows[i])
                continue;
            _rows[i] = rows[i];
            // Highlight is left out of the roles, since it depends on the id alone and the id did
            // not change here.
            emit dataChanged(index(int(i)), index(int(i)), {nameRole, countRole});
        }
        return;
    }
    // Same length but different ids: try to express it as a single move before falling back to a
    // reset.
    if (_tryMove(rows))
        return;
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// A reorder moves one playlist: keeping the other rows' delegates keeps the
// panel's scroll position and hover.
bool PlaylistPanelModel::_tryMove(const QList<Row>& rows) {
    const qsizetype n = rows.size();
    if (n != _rows.size() || n < 2)
        return false;
    // lo ends at the first position whose id differs and hi at the last; e.g. old [A,B,C,D] and
    // new [A,C,D,B] give lo 1 and hi 3.
    qsizetype lo = 0, hi = n - 1;
    while (lo < n && rows[lo].id == _rows[lo].id)
        ++lo;
    while (hi > lo && rows[hi].id == _rows[hi].id)
        --hi;
    // No differing position, or just one, cannot be a move of one row, so the caller resets.
    if (lo >= hi)
        return false;
    // True when the length ids starting at newStart in the new list equal those starting at
    // oldStart in the old list.
    auto shifted = [&](qsizetype newStart, qsizetype oldStart, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i)
            if (rows[newStart + i].id != _rows[oldStart + i].id)
                return false;
        return true;
    };
    qsizetype from, to;
    // Moved up: old [A,B,C,D] and new [A,D,B,C] give lo 1 and hi 3; new[1] is old[3], and
    // new[2..3] equals old[1..2], so the row moves from 3 to 1.
    if (rows[lo].id == _rows[hi].id && shifted(lo + 1, lo, hi - lo)) {
        from = hi; // moved up
        to = lo;
    } else if (rows[hi].id == _rows[lo].id && shifted(lo, lo + 1, hi - lo)) {
        from = lo; // moved down
        to = hi;
    } else {
        return false;
    }
    // beginMoveRows counts the destination before the removal.
    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    _rows.move(from, to);
    endMoveRows();
    // Once the ids line up again, a name or count that changed along with the move still needs its
    // own notice.
    for (qsizetype i = 0; i < n; ++i) {
        if (_rows[i] == rows[i])
            continue;
        _rows[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)), {nameRole, countRole});
    }
    return true;
}

void PlaylistPanelModel::setHighlighted(const QSet<qint64>& ids) {
    // An equal set emits nothing.
    if (ids == _highlighted)
        return;
    const QSet<qint64> before = std::exchange(_highlighted, ids);
    for (int i = 0; i < _rows.size(); ++i) {
        const qint64 id = _rows[i].id;
        // Only rows whose membership flipped notify; ids in either set with no row emit nothing.
        if (before.contains(id) != _highlighted.contains(id))
            emit dataChanged(index(i), index(i), {highlightedRole});
    }
}
