#include "modules/main/sidebar/queue_model.h"

#include "library/library_service.h"
#include "modules/main/library/library_cells.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QSet>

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
    _readQueue(true);
    // Prepared once, so that the first keystroke is as quick as the next.
    for (const Track& t : std::as_const(_queue))
        _name(t);
    _resetTo(_due());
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
    const int before = int(_queue.size());
    _queue = _library ? _library->queue() : QList<Track>();
    // A field change keeps every entry at its index.
    if (!shapeChanged)
        return;
    _indexOf.clear();
    _indexOf.reserve(_queue.size());
    for (int i = 0; i < _queue.size(); ++i)
        _indexOf.insert(_queue[i].path, i);
    if (_names.size() > 2 * _queue.size() + 64) {
        QHash<QString, Name> kept;
        for (const Track& t : std::as_const(_queue))
            if (auto it = _names.constFind(t.path); it != _names.constEnd())
                kept.insert(t.path, *it);
        _names = std::move(kept);
    }
    if (before != _queue.size())
        emit queueCountChanged();
}

QStringList QueueModel::_due() {
    QStringList out;
    if (_query.isEmpty()) {
        out.reserve(_queue.size());
        for (const Track& t : std::as_const(_queue))
            out.append(t.path);
        return out;
    }
    for (const Track& t : std::as_const(_queue))
        if (LibraryCells::fuzzyMatchLowered(_name(t).lowered, _loweredQuery))
            out.append(t.path);
    return out;
}

void QueueModel::_queueChanged(const LibraryChange& change) {
    _readQueue(change.kind != LibraryChange::Kind::rowsChanged);
    // A whole-list notice (a clear, a shuffle) is still compared row by
    // row: an emptied queue removes its rows like any removal.
    // Fields first, so a renamed row is matched against its new name.
    for (const QString& path : change.paths)
        if (const int i = _indexOf.value(path, -1); i >= 0)
            _name(_queue[i]);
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
    return i < 0 ? QString() : displayName(_queue[i]);
}

void QueueModel::_resetTo(const QStringList& target) {
    const int before = int(_rows.size());
    beginResetModel();
    _rows = target;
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
    const Track& track = _queue[i];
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
