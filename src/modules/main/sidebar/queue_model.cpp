#include "modules/main/sidebar/queue_model.h"

#include "library/library_service.h"
#include "modules/main/library/library_cells.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QSet>

#include <numeric>

namespace {

// Beyond this many separate blocks, replaying a removal or an insertion row
// block by row block costs more than rebuilding the list.
constexpr int maxBlocks = 64;

} // namespace

QueueModel::QueueModel(QObject* parent) : QAbstractListModel(parent) {}

void QueueModel::componentComplete() {
    if (!_library)
        setLibrary(ServiceRegistry::get<LibraryService>());
}

void QueueModel::setLibrary(LibraryService* library) {
    disconnect(_watch);
    _library = library;
    if (_library)
        _watch = connect(_library, &LibraryService::queueChanged, this, &QueueModel::_queueChanged);
    _narrowValid = false;
    _readQueue(true);
    _resetTo(_due());
}

QList<Track> QueueModel::_tracks() const {
    return _library ? _library->queue() : QList<Track>();
}

QString QueueModel::displayName(const Track& track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    const qsizetype cut = std::max(track.path.lastIndexOf(QLatin1Char('/')), track.path.lastIndexOf(QLatin1Char('\\')));
    return track.path.mid(cut + 1);
}

const QueueModel::Name& QueueModel::_name(const Track& track) {
    auto it = _names.find(track.path);
    if (it == _names.end() || it->title != track.title) {
        const QString shown = displayName(track);
        it = _names.insert(track.path, Name{track.title, shown, shown.toLower()});
    }
    return *it;
}

void QueueModel::_readQueue(bool shapeChanged) {
    const QList<Track> queue = _tracks();
    const int before = _count;
    _count = int(queue.size());
    // A field change keeps every entry at its index.
    if (!shapeChanged)
        return;
    _indexOf.clear();
    _indexOf.reserve(queue.size());
    _lowered.clear();
    _lowered.reserve(queue.size());
    for (int i = 0; i < queue.size(); ++i) {
        _indexOf.insert(queue[i].path, i);
        // Prepared here, so that a keystroke only compares.
        _lowered.append(_name(queue[i]).lowered);
    }
    if (_names.size() > 2 * queue.size() + 64) {
        QHash<QString, Name> kept;
        for (const Track& t : queue)
            if (auto it = _names.constFind(t.path); it != _names.constEnd())
                kept.insert(t.path, *it);
        _names = std::move(kept);
    }
    if (before != _count)
        emit queueCountChanged();
}

QStringList QueueModel::_due() {
    QStringList out;
    const QList<Track> queue = _tracks();
    _narrowIndex.clear();
    _narrowEnd.clear();
    if (_query.isEmpty()) {
        // Every row matches the empty query at its start: the first letter
        // typed narrows these rows like any other.
        out.reserve(queue.size());
        _narrowIndex.resize(size_t(queue.size()));
        std::iota(_narrowIndex.begin(), _narrowIndex.end(), 0);
        _narrowEnd.assign(size_t(queue.size()), 0);
        for (const Track& t : queue)
            out.append(t.path);
        _narrowed.clear();
        _narrowValid = _lowered.size() == queue.size();
        return out;
    }
    for (int i = 0; i < queue.size() && i < _lowered.size(); ++i)
        if (const qsizetype at = LibraryCells::fuzzyMatchFrom(_lowered[i], _loweredQuery, 0); at >= 0) {
            out.append(queue[i].path);
            _narrowIndex.push_back(i);
            _narrowEnd.push_back(at);
        }
    _narrowed = _loweredQuery;
    _narrowValid = true;
    return out;
}

void QueueModel::_narrowRows() {
    const int before = int(_rows.size());
    // The greedy match of the longer query runs through the end of the
    // shorter one's: only the added letters are looked for, from there.
    const QStringView added = QStringView(_loweredQuery).mid(_narrowed.size());
    beginResetModel();
    QString* rows = _rows.data();
    size_t kept = 0;
    for (size_t r = 0; r < _narrowIndex.size(); ++r) {
        const qsizetype at = LibraryCells::fuzzyMatchFrom(_lowered[_narrowIndex[r]], added, _narrowEnd[r]);
        if (at < 0)
            continue;
        if (kept != r) {
            rows[kept] = std::move(rows[r]);
            _narrowIndex[kept] = _narrowIndex[r];
        }
        _narrowEnd[kept] = at;
        ++kept;
    }
    _rows.resize(qsizetype(kept));
    _narrowIndex.resize(kept);
    _narrowEnd.resize(kept);
    _narrowed = _loweredQuery;
    endResetModel();
    if (before != _rows.size())
        emit countChanged();
}

bool QueueModel::_moveOne(const LibraryChange& change) {
    if (change.kind != LibraryChange::Kind::rowsMoved || change.paths.size() != 1 || change.first < 0 ||
        change.destination < 0)
        return false;
    const QList<Track> queue = _tracks();
    const int from = change.first;
    const int to = change.destination;
    if (queue.size() != _count || from >= _count || to >= _count || _lowered.size() != _count)
        return false;
    // Only the stretch between the two places changed its indices.
    _lowered.move(from, to);
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        _indexOf[queue[i].path] = i;
    if (!_query.isEmpty())
        return _apply(_due()), true;
    if (from >= _rows.size() || _rows[from] != change.paths.first())
        return _resetTo(_due()), true;
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    _rows.move(from, to);
    endMoveRows();
    return true;
}

void QueueModel::_queueChanged(const LibraryChange& change) {
    _narrowValid = false;
    if (_moveOne(change))
        return;
    _readQueue(change.kind != LibraryChange::Kind::rowsChanged);
    // A whole-list notice (a clear, a shuffle) is still compared row by
    // row: an emptied queue removes its rows like any removal.
    // Fields first, so a renamed row is matched against its new name.
    if (change.kind == LibraryChange::Kind::rowsChanged) {
        const QList<Track> queue = _tracks();
        for (const QString& path : change.paths)
            if (const int i = _indexOf.value(path, -1); i >= 0 && i < queue.size())
                _lowered[i] = _name(queue[i]).lowered;
    }
    // Without a query a field change cannot show or hide a row.
    const bool fieldsOnly = change.kind == LibraryChange::Kind::rowsChanged && _query.isEmpty();
    if (!fieldsOnly && !_apply(_due()))
        return;
    if (change.kind == LibraryChange::Kind::rowsChanged)
        for (const QString& path : change.paths)
            if (const int row = rowOf(path); row >= 0)
                emit dataChanged(index(row), index(row));
}

int QueueModel::rowOf(const QString& path) const {
    // The visible rows keep queue order, so a search over the queue indices
    // of the rows finds it without a second index.
    const int queueIndex = _indexOf.value(path, -1);
    if (queueIndex < 0)
        return -1;
    if (_query.isEmpty())
        return queueIndex < _rows.size() && _rows[queueIndex] == path ? queueIndex : int(_rows.indexOf(path));
    return int(_rows.indexOf(path));
}

QString QueueModel::nameOf(const QString& path) const {
    const int i = _indexOf.value(path, -1);
    const QList<Track> queue = _tracks();
    return i < 0 || i >= queue.size() ? QString() : displayName(queue[i]);
}

void QueueModel::_resetTo(QStringList target) {
    const int before = int(_rows.size());
    beginResetModel();
    _rows = std::move(target);
    endResetModel();
    if (before != _rows.size())
        emit countChanged();
}

bool QueueModel::_apply(const QStringList& target) {
    const int before = int(_rows.size());
    if (_rows == target) {
        return true;
    }
    const QSet<QString> wanted(target.cbegin(), target.cend());
    // Removals, as blocks from the end so earlier rows keep their index.
    QList<std::pair<int, int>> removals;
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(_rows[i]))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains(_rows[first - 1]))
            --first;
        removals.append({first, i});
        i = first;
    }
    if (removals.size() > maxBlocks) {
        _resetTo(target);
        return false;
    }
    for (const auto& [first, last] : removals) {
        beginRemoveRows({}, first, last);
        _rows.remove(first, last - first + 1);
        endRemoveRows();
    }
    // The rows that stay, in their order due.
    const QSet<QString> kept(_rows.cbegin(), _rows.cend());
    QStringList order;
    order.reserve(_rows.size());
    for (const QString& p : target)
        if (kept.contains(p))
            order.append(p);
    if (order != _rows) {
        // One row moved: the stretch between the first and the last
        // difference rotated by one.
        int lo = 0;
        while (_rows[lo] == order[lo])
            ++lo;
        int hi = int(_rows.size()) - 1;
        while (_rows[hi] == order[hi])
            --hi;
        const bool down = std::equal(_rows.cbegin() + lo + 1, _rows.cbegin() + hi + 1, order.cbegin() + lo);
        const bool up = !down && std::equal(_rows.cbegin() + lo, _rows.cbegin() + hi, order.cbegin() + lo + 1);
        if (down) {
            beginMoveRows({}, lo, lo, {}, hi + 1);
            _rows.move(lo, hi);
            endMoveRows();
        } else if (up) {
            beginMoveRows({}, hi, hi, {}, lo);
            _rows.move(hi, lo);
            endMoveRows();
        } else {
            _resetTo(target);
            return false;
        }
    }
    // Insertions, in blocks at their places due.
    int blocks = 0;
    for (int i = 0; i < target.size(); ++i) {
        if (i < _rows.size() && _rows[i] == target[i])
            continue;
        int last = i;
        while (last + 1 < target.size() && !kept.contains(target[last + 1]))
            ++last;
        if (++blocks > maxBlocks) {
            _resetTo(target);
            return false;
        }
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k)
            _rows.insert(k, target[k]);
        endInsertRows();
        i = last;
    }
    if (before != _rows.size())
        emit countChanged();
    return true;
}

void QueueModel::setQuery(const QString& query) {
    if (_query == query)
        return;
    _query = query;
    _loweredQuery = query.toLower();
    // A new filter shows another list; its view starts from the top anyway.
    // A query that extends the previous one can only narrow its matches:
    // those rows are filtered where they are, without building a new list.
    if (!_query.isEmpty() && _narrowValid && _loweredQuery.startsWith(_narrowed) &&
        _narrowIndex.size() == size_t(_rows.size()))
        _narrowRows();
    else
        _resetTo(_due());
    emit queryChanged();
}

void QueueModel::setCurrentPath(const QString& path) {
    if (_currentPath == path)
        return;
    const QString old = std::exchange(_currentPath, path);
    for (const QString& p : {old, path})
        if (const int row = p.isEmpty() ? -1 : rowOf(p); row >= 0)
            emit dataChanged(index(row), index(row), {IsCurrentRole});
    emit currentPathChanged();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QString& path = _rows[index.row()];
    const int i = _indexOf.value(path, -1);
    if (i < 0)
        return {};
    const QList<Track> queue = _tracks();
    if (i >= queue.size())
        return {};
    const Track& track = queue[i];
    switch (role) {
    case PathRole:
        return path;
    case Qt::DisplayRole:
    case NameRole: {
        const auto it = _names.constFind(path);
        return it != _names.constEnd() && it->title == track.title ? it->shown : displayName(track);
    }
    case TitleRole:
        return track.title.value_or(QString());
    case IsCurrentRole:
        return !_currentPath.isEmpty() && path == _currentPath;
    case IsStreamRole:
        return MediaFiles::isStreamUrl(path);
    case IsVideoRole:
        return track.isVideo;
    case IsAdHocRole:
        return track.isAdHoc;
    case IsFavoriteRole:
        return track.isFavorite;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueModel::roleNames() const {
    return {
        {PathRole, "path"},           {NameRole, "name"},       {TitleRole, "title"},
        {IsCurrentRole, "isCurrent"}, {IsStreamRole, "isStream"}, {IsVideoRole, "isVideo"},
        {IsAdHocRole, "isAdHoc"},     {IsFavoriteRole, "isFavorite"},
    };
}
