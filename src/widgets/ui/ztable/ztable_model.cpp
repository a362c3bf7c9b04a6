#include "widgets/ui/ztable/ztable_model.h"

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_selection.h"

#include <QMetaObject>

#include <algorithm>
#include <numeric>

namespace {

bool sameSortKey(const ZTableSortKey& x, const ZTableSortKey& y) { return x.number == y.number && x.text == y.text; }

// Beyond this many rows with a changed sort value a full sort is cheaper than
// moving each row to its place.
constexpr size_t maxMovedRows = 64;

} // namespace

ZTableModel::ZTableModel(ZTableRowSource* source, QObject* parent) : QAbstractListModel(parent), _source(source) {
    const int n = _source->rowCount();
    _keys.reserve(n);
    for (int i = 0; i < n; ++i)
        _keys << _source->key(i);
    _order = _sorted({});
    _rebuildPositions();
}

int ZTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ZTableModel::data(const QModelIndex& index, int role) const {
    const int row = index.isValid() ? sourceRow(index.row()) : -1;
    if (row < 0)
        return {};
    switch (role) {
    case KeyRole:
        return _source->key(row);
    case TitleRole:
        return _source->title(row);
    case FavoriteRole:
        return _source->isFavorite(row);
    case ArtworkRole:
        return _source->artworkUrl(row);
    case CellsRole: {
        QStringList cells;
        if (_columns)
            for (const ZTableColumn& c : _columns->visible())
                cells << _source->cellText(row, c.id, index.row());
        return cells;
    }
    case SelectedRole:
        return _selection && _selection->isSelected(_keys[row]);
    default:
        return {};
    }
}

QHash<int, QByteArray> ZTableModel::roleNames() const {
    return {{KeyRole, "key"}, {TitleRole, "title"}, {FavoriteRole, "favorite"}, {ArtworkRole, "artworkUrl"},
            {CellsRole, "cells"}, {SelectedRole, "selected"}};
}

void ZTableModel::setSelection(ZTableSelection* selection) {
    _selection = selection;
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
}

void ZTableModel::selectionChanged(int first, int last) {
    if (first >= 0 && last < count() && first <= last)
        emit dataChanged(index(first), index(last), {SelectedRole});
}

void ZTableModel::setColumns(ZTableColumns* columns) {
    if (columns == _columns)
        return;
    if (_columns)
        disconnect(_columns, nullptr, this, nullptr);
    _columns = columns;
    if (_columns)
        connect(_columns, &ZTableColumns::visibleIdsChanged, this, [this] {
            if (count() > 0)
                emit dataChanged(index(0), index(count() - 1), {CellsRole});
        });
    emit columnsChanged();
}

void ZTableModel::sourceChanged() {
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(this, &ZTableModel::_applyUpdate, Qt::QueuedConnection);
}

void ZTableModel::sourceFiltered(const std::vector<int>& kept) {
    // A full update already on its way compares with the rows it last saw,
    // which the indices do not refer to.
    if (_pending)
        return;
    const size_t n = size_t(_keys.size());
    if (kept.size() == n)
        return;
    const bool sorted = _keysOfSort.size() == n && !_sortCol.isEmpty();
    std::vector<int> newIndex(n, -1);
    if (sorted && _baseKeys.isEmpty()) {
        // The first filter of sorted rows: they become the base, and the
        // kept ones are copied out of it.
        _baseKeys = std::exchange(_keys, {});
        _baseSortKeys = std::exchange(_keysOfSort, {});
        _baseOrder.assign(_order.begin(), _order.end());
        _keys.reserve(qsizetype(kept.size()));
        _keysOfSort.reserve(kept.size());
        for (size_t j = 0; j < kept.size(); ++j) {
            const auto row = size_t(kept[j]);
            newIndex[row] = int(j);
            _keys << _baseKeys[qsizetype(row)];
            _keysOfSort.push_back(_baseSortKeys[row]);
        }
    } else {
        // The kept keys and sort keys move down in place (kept is ascending).
        QString* keys = _keys.data();
        for (size_t j = 0; j < kept.size(); ++j) {
            const auto row = size_t(kept[j]);
            newIndex[row] = int(j);
            if (row == j)
                continue;
            keys[j] = std::move(keys[row]);
            if (sorted)
                _keysOfSort[j] = std::move(_keysOfSort[row]);
        }
        _keys.resize(qsizetype(kept.size()));
        if (sorted)
            _keysOfSort.resize(kept.size());
    }
    std::vector<int> mapped(_order.size(), -1);
    for (size_t i = 0; i < _order.size(); ++i)
        if (_order[i] >= 0)
            mapped[i] = newIndex[size_t(_order[i])];
    const int before = count();
    _indexStale = true;
    _removeUnmapped(std::move(mapped));
    _rebuildPositions();
    if (count() != before)
        emit countChanged();
}

void ZTableModel::cycleSort(const QString& columnId) {
    if (columnId == _sortCol && _sortDesc)
        setSort({}, true);
    else if (columnId == _sortCol)
        setSort(columnId, true);
    else
        setSort(columnId, false);
}

void ZTableModel::setSort(const QString& columnId, bool descending) {
    if (columnId == _sortCol && descending == _sortDesc)
        return;
    const bool orderChanges = columnId != _sortCol || !columnId.isEmpty();
    _sortCol = columnId;
    _sortDesc = descending;
    _dropBase();
    if (orderChanges) {
        _keysOfSort = _sortKeys();
        _reset(_sorted(_keysOfSort));
    }
    emit sortChanged();
}

int ZTableModel::positionOf(const QString& key) const {
    if (_indexStale)
        _rebuildIndex();
    const int row = _index.value(key, -1);
    return row < 0 ? -1 : _position[size_t(row)];
}

QString ZTableModel::keyAt(int position) const {
    const int row = sourceRow(position);
    return row < 0 ? QString() : _keys[row];
}

QString ZTableModel::cellText(int position, const QString& columnId) const {
    const int row = sourceRow(position);
    return row < 0 ? QString() : _source->cellText(row, columnId, position);
}

bool ZTableModel::isFavoriteAt(int position) const {
    const int row = sourceRow(position);
    return row >= 0 && _source->isFavorite(row);
}

QString ZTableModel::titleAt(int position) const {
    const int row = sourceRow(position);
    return row < 0 ? QString() : _source->title(row);
}

int ZTableModel::sourceRow(int position) const {
    if (position < 0 || position >= count())
        return -1;
    return size_t(position) < _gapAt ? _order[size_t(position)] : _order[size_t(position) + _gapSize];
}

QStringList ZTableModel::displayKeys() const {
    QStringList keys;
    keys.reserve(count());
    for (int row : _order)
        keys << _keys[row];
    return keys;
}

void ZTableModel::_applyUpdate() {
    _pending = false;
    const int n = _source->rowCount();
    QStringList keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys << _source->key(i);
    std::vector<ZTableSortKey> sortKeys = _sortKeys();
    if (keys == _keys) {
        // Values may have changed under the base's sort keys.
        _dropBase();
        if (sortKeys.size() == _keysOfSort.size()) {
            std::vector<int> moved;
            for (size_t i = 0; i < sortKeys.size() && moved.size() <= maxMovedRows; ++i)
                if (!sameSortKey(sortKeys[i], _keysOfSort[i]))
                    moved.push_back(int(i));
            _keysOfSort = std::move(sortKeys);
            if (moved.size() > maxMovedRows) {
                _reset(_sorted(_keysOfSort));
                return;
            }
            _resortRows(moved);
        }
        if (n > 0)
            emit dataChanged(index(0), index(n - 1));
        return;
    }
    const int before = count();
    const QStringList oldKeys = std::exchange(_keys, keys);
    std::optional<std::vector<int>> filtered = _filteredOrder(oldKeys, sortKeys);
    if (!filtered)
        filtered = _orderWithinBase(sortKeys);
    if (!filtered || _keys.size() == _baseKeys.size())
        _dropBase(); // not within the base, or all of it again
    _keysOfSort = std::move(sortKeys);
    std::vector<int> order = filtered ? std::move(*filtered) : _sorted(_keysOfSort);
    _indexStale = true;
    if (!_removeRows(oldKeys, order) && !_insertRows(oldKeys, order))
        _reset(std::move(order));
    _rebuildPositions();
    if (count() != before)
        emit countChanged();
}

std::vector<ZTableSortKey> ZTableModel::_sortKeys() const {
    std::vector<ZTableSortKey> keys;
    if (_sortCol.isEmpty())
        return keys;
    const int n = _source->rowCount();
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys.push_back(_source->sortKey(i, _sortCol));
    return keys;
}

// Stable, so rows the comparator ranks equal keep the caller's order in both
// directions: descending swaps the comparator's arguments instead of
// reversing the ascending result.
std::vector<int> ZTableModel::_sorted(const std::vector<ZTableSortKey>& keys) const {
    std::vector<int> order(_keys.size());
    std::iota(order.begin(), order.end(), 0);
    if (_sortCol.isEmpty() || keys.size() != order.size())
        return order;
    const ZTableRowSource& source = *_source;
    const QString& col = _sortCol;
    if (_sortDesc)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return source.compare(keys[b], keys[a], col) < 0; });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return source.compare(keys[a], keys[b], col) < 0; });
    return order;
}

// The new display order is the old one with some rows left out: those rows go,
// the first run first, so every intermediate state is a valid list. Rows still
// to be removed point nowhere meanwhile (their owner rows are gone). A search
// removes thousands of runs: the kept rows are moved down once, behind a gap
// that grows by each run (sourceRow() reads across it), instead of erasing
// each run from the vector.
bool ZTableModel::_removeRows(const QStringList& oldKeys, const std::vector<int>& order) {
    if (order.size() >= _order.size())
        return false;
    std::vector<int> mapped(_order.size(), -1);
    size_t j = 0;
    for (size_t i = 0; i < _order.size(); ++i)
        if (j < order.size() && oldKeys[_order[i]] == _keys[order[j]])
            mapped[i] = order[j++];
    if (j != order.size())
        return false;
    _removeUnmapped(std::move(mapped));
    return true;
}

void ZTableModel::_removeUnmapped(std::vector<int> mapped) {
    _order = std::move(mapped);
    _gapAt = 0;
    _gapSize = 0;
    const size_t n = _order.size();
    for (size_t i = 0; i < n;) {
        if (_order[i] >= 0) {
            _order[_gapAt++] = _order[i++];
            continue;
        }
        size_t end = i;
        while (end < n && _order[end] < 0)
            ++end;
        beginRemoveRows({}, int(_gapAt), int(_gapAt + (end - i) - 1));
        _gapSize += end - i;
        i = end;
        endRemoveRows();
    }
    _order.resize(_gapAt);
    _gapAt = 0;
    _gapSize = 0;
}

// The old display order is the new one with some rows left out: the new rows
// come in, the first run first, each at its final position. The kept rows
// start behind a gap as large as the rows to come; each run fills the front of
// the gap, so no run shifts the rows after it.
bool ZTableModel::_insertRows(const QStringList& oldKeys, const std::vector<int>& order) {
    if (order.size() <= _order.size())
        return false;
    std::vector<bool> inserted(order.size(), false);
    size_t j = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (j < _order.size() && _keys[order[i]] == oldKeys[_order[j]])
            ++j;
        else
            inserted[i] = true;
    }
    if (j != _order.size())
        return false;
    const size_t n = order.size();
    const size_t gap = n - _order.size();
    std::vector<int> buffer(n, -1);
    for (size_t i = 0, k = gap; i < n; ++i)
        if (!inserted[i])
            buffer[k++] = order[i];
    _order = std::move(buffer);
    _gapAt = 0;
    _gapSize = gap;
    for (size_t i = 0; i < n;) {
        if (!inserted[i]) {
            _order[_gapAt++] = order[i++];
            continue;
        }
        size_t end = i;
        while (end < n && inserted[end])
            ++end;
        beginInsertRows({}, int(_gapAt), int(_gapAt + (end - i) - 1));
        std::copy(order.begin() + qsizetype(i), order.begin() + qsizetype(end), _order.begin() + qsizetype(_gapAt));
        _gapAt += end - i;
        _gapSize -= end - i;
        i = end;
        endInsertRows();
    }
    _gapAt = 0;
    _gapSize = 0;
    return true;
}

void ZTableModel::_reset(std::vector<int> order) {
    beginResetModel();
    _order = std::move(order);
    _rebuildPositions();
    endResetModel();
    emit resetFinished();
}

// A search narrows the rows without changing their sort values: the new rows
// in the old display order are then the stable sort's answer already (ties
// stay in the owner's order, which a subsequence keeps), so no sort runs.
namespace {

// The order of `keys` when they are `fromKeys` with rows left out and every
// kept row's sort value unchanged: `fromOrder` (rows of fromKeys in display
// order) without the rows left out, renumbered. Nothing when they are not.
std::optional<std::vector<int>> orderOfKept(const QStringList& fromKeys, const std::vector<ZTableSortKey>& fromSortKeys,
                                            const std::vector<int>& fromOrder, const QStringList& keys,
                                            const std::vector<ZTableSortKey>& sortKeys) {
    std::vector<int> newIndex(size_t(fromKeys.size()), -1);
    qsizetype j = 0;
    for (qsizetype i = 0; i < fromKeys.size() && j < keys.size(); ++i) {
        if (fromKeys[i] != keys[j])
            continue;
        if (!sameSortKey(fromSortKeys[size_t(i)], sortKeys[size_t(j)]))
            return std::nullopt;
        newIndex[size_t(i)] = int(j++);
    }
    if (j != keys.size())
        return std::nullopt;
    std::vector<int> order;
    order.reserve(size_t(keys.size()));
    for (const int row : fromOrder)
        if (row >= 0 && newIndex[size_t(row)] >= 0)
            order.push_back(newIndex[size_t(row)]);
    return order;
}

} // namespace

std::optional<std::vector<int>> ZTableModel::_filteredOrder(const QStringList& oldKeys,
                                                            const std::vector<ZTableSortKey>& sortKeys) const {
    if (_sortCol.isEmpty() || sortKeys.size() != size_t(_keys.size()) || _keysOfSort.size() != size_t(oldKeys.size()) ||
        _keys.size() >= oldKeys.size())
        return std::nullopt;
    return orderOfKept(oldKeys, _keysOfSort, _order, _keys, sortKeys);
}

// As _filteredOrder, against the rows before the first filter: a filter
// that lets more rows through again (a shorter search) is then no sort.
std::optional<std::vector<int>> ZTableModel::_orderWithinBase(const std::vector<ZTableSortKey>& sortKeys) const {
    if (_baseKeys.isEmpty() || _sortCol.isEmpty() || sortKeys.size() != size_t(_keys.size()) ||
        _keys.size() > _baseKeys.size())
        return std::nullopt;
    return orderOfKept(_baseKeys, _baseSortKeys, _baseOrder, _keys, sortKeys);
}

void ZTableModel::_dropBase() {
    _baseKeys = {};
    _baseSortKeys = {};
    _baseOrder = {};
}

void ZTableModel::_rebuildIndex() const {
    _indexStale = false;
    _index.clear();
    _index.reserve(_keys.size());
    for (int i = 0; i < int(_keys.size()); ++i)
        _index.insert(_keys[i], i);
}

void ZTableModel::_rebuildPositions() {
    _position.assign(_keys.size(), -1);
    for (size_t p = 0; p < _order.size(); ++p)
        if (_order[p] >= 0)
            _position[size_t(_order[p])] = int(p);
}

// The order a stable sort gives: by the comparison, ties by the owner's index.
bool ZTableModel::_before(int a, int b) const {
    const int c = _sortDesc ? _source->compare(_keysOfSort[b], _keysOfSort[a], _sortCol)
                            : _source->compare(_keysOfSort[a], _keysOfSort[b], _sortCol);
    return c < 0 || (c == 0 && a < b);
}

// Every other row is still in order, so each moved row is taken out and put
// back where the stable sort would place it.
void ZTableModel::_resortRows(const std::vector<int>& rows) {
    for (int row : rows) {
        const int from = _position[size_t(row)];
        _order.erase(_order.begin() + from);
        const auto at = std::lower_bound(_order.begin(), _order.end(), row, [&](int a, int b) { return _before(a, b); });
        const int to = int(at - _order.begin());
        _order.insert(at, row);
        if (to != from) {
            // Put the row back for the move's notification, then move it.
            _order.erase(_order.begin() + to);
            _order.insert(_order.begin() + from, row);
            beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            _order.erase(_order.begin() + from);
            _order.insert(_order.begin() + to, row);
            endMoveRows();
            _rebuildPositions();
        }
    }
}
