/*
 * A list model of the table's visible columns, chosen from the full set in _all.
 * componentComplete() shows the defaults, then the stored order and widths when a storage key and
 * saved state exist. move(), resizeBy() and toggle() edit the visible list with the model's row
 * signals. _widthsChanged() then refreshes widths and offsets from the first changed row onward,
 * along with the total width. State is written by move(), endResize() and save(); resizeBy() and
 * toggle() write nothing.
 */
#include "widgets/ui/ztable/ztable_columns.h"

#include "state/settings_store.h"
#include "utils/service_registry.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The width of a stored "id:width" entry. Text that is no number, and numbers
// that would blank the table or make it scroll without end ("nan", "inf",
// negative widths), read as 100.
double storedWidth(const QString& text) {
    bool ok = false;
    const double w = text.toDouble(&ok);
    if (!ok || !std::isfinite(w) || w < 0)
        return 100;
    // Stored widths outside minWidth..maxWidth are kept as they are; only resizeBy() clamps.
    return w;
}

} // namespace

ZTableColumns::ZTableColumns(QObject* parent)
    : QAbstractListModel(parent), _ownCells(new QSortFilterProxyModel(this)) {
    _ownCells->setSourceModel(this);
    _ownCells->setFilterRole(IdRole);
    _ownCells->setFilterRegularExpression(QStringLiteral("^(#|favorite|artwork)$"));
}

int ZTableColumns::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_cols.size()); }

QVariant ZTableColumns::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _cols.size())
        return {};
    const ZTableColumn& c = _cols[index.row()];
    switch (role) {
    case IdRole:
        return c.id;
    case TitleRole:
        return c.title;
    case WidthRole:
        return c.width;
    case OffsetRole: {
        double x = 0;
        // Offset is summed on each read. A row after columns of 40 and 120 sits at 160, which is
        // why a width change notifies every later row.
        for (int i = 0; i < index.row(); ++i)
            x += _cols[i].width;
        return x;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ZTableColumns::roleNames() const {
    return {{IdRole, "columnId"}, {TitleRole, "title"}, {WidthRole, "columnWidth"}, {OffsetRole, "offset"}};
}

void ZTableColumns::componentComplete() {
    _complete = true;
    // Defaults come first, so a missing or unusable stored state still leaves the default columns;
    // the load replaces them only when it finds a known id.
    _replace(_defaultCols());
    _loadColState();
}

QVariantList ZTableColumns::columns() const {
    QVariantList out;
    for (const ZTableColumn& c : _all)
        out << QVariantMap{{"id", c.id}, {"title", c.title}, {"width", c.width}};
    return out;
}

void ZTableColumns::setColumns(const QVariantList& columns) {
    QList<ZTableColumn> all;
    for (const QVariant& v : columns) {
        const QVariantMap m = v.toMap();
        all << ZTableColumn{m.value("id").toString(), m.value("title").toString(), m.value("width").toDouble()};
    }
    setColumns(all);
}

void ZTableColumns::setColumns(const QList<ZTableColumn>& columns) {
    // Visible columns keep their own copies, and they pick up the new _all only through
    // componentComplete() or toggle().
    if (columns == _all)
        return;
    _all = columns;
    emit columnsChanged();
}

void ZTableColumns::setDefaultVisibleIds(const QStringList& ids) {
    if (ids == _defaultVisibleIds)
        return;
    _defaultVisibleIds = ids;
    emit defaultVisibleIdsChanged();
}

void ZTableColumns::setStorageKey(const QString& key) {
    if (key == _storageKey)
        return;
    _storageKey = key;
    emit storageKeyChanged();
}

QStringList ZTableColumns::visibleIds() const {
    QStringList ids;
    for (const ZTableColumn& c : _cols)
        ids << c.id;
    return ids;
}

QString ZTableColumns::idAt(int index) const { return index >= 0 && index < _cols.size() ? _cols[index].id : QString(); }

double ZTableColumns::widthAt(int index) const { return index >= 0 && index < _cols.size() ? _cols[index].width : 0; }

bool ZTableColumns::isVisible(const QString& id) const {
    return std::any_of(_cols.cbegin(), _cols.cend(), [&](const ZTableColumn& c) { return c.id == id; });
}

void ZTableColumns::move(int from, int to) {
    // Both indices are rows of the visible list. An invalid or no-op move emits nothing and saves
    // nothing.
    if (from == to || from < 0 || to < 0 || from >= _cols.size() || to >= _cols.size())
        return;
    // Qt's move target is an index of the unshortened list.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    _cols.move(from, to);
    endMoveRows();
    // Offsets can change from the lower of the two rows onward, and _widthsChanged() notifies from
    // there to the last row.
    _widthsChanged(std::min(from, to));
    emit visibleIdsChanged();
    _saveColState();
}

void ZTableColumns::resizeBy(int index, double delta) {
    if (index < 0 || index >= _cols.size())
        return;
    // The width is clamped to minWidth..maxWidth. Dragging further at a limit leaves it equal, so
    // nothing is emitted. Nothing is saved here; endResize() saves at the end of the drag.
    const double w = std::clamp(_cols[index].width + delta, minWidth, maxWidth);
    if (w == _cols[index].width)
        return;
    _cols[index].width = w;
    _widthsChanged(index);
}

void ZTableColumns::endResize() { _saveColState(); }

bool ZTableColumns::toggle(const QString& id) {
    const auto it = std::find_if(_cols.begin(), _cols.end(), [&](const ZTableColumn& c) { return c.id == id; });
    if (it != _cols.end()) {
        // The last visible column cannot be hidden; false reports that nothing changed.
        if (_cols.size() < 2)
            return false;
        const int row = int(it - _cols.begin());
        beginRemoveRows({}, row, row);
        _cols.removeAt(row);
        endRemoveRows();
        // The row now holds the next column, so notifying from it covers every shifted offset.
        // Removing the last row makes row equal to the size, so only the total is refreshed.
        _widthsChanged(row);
    } else {
        const ZTableColumn* column = _column(id);
        if (!column)
            return false;
        const int row = int(_cols.size());
        beginInsertRows({}, row, row);
        // A column shown again is appended at the end with its width from _all, not the width it
        // had when it was hidden.
        _cols << *column;
        endInsertRows();
        _widthsChanged(row);
    }
    emit visibleIdsChanged();
    return true;
}

void ZTableColumns::save() { _saveColState(); }

QString ZTableColumns::widthEntry(const ZTableColumn& column) {
    // One decimal, so a width of 123.456 is stored as "id:123.5".
    return column.id + QLatin1Char(':') + QString::number(column.width, 'f', 1);
}

QList<ZTableColumn> ZTableColumns::_defaultCols() const {
    QList<ZTableColumn> cols;
    for (const ZTableColumn& c : _all)
        if (_defaultVisibleIds.contains(c.id))
            cols << c;
    return cols;
}

// QSettings reads a one-entry list back as plain text and an empty list as an
// invalid value, so presence is asked with contains() and the values taken
// with toStringList(), which turns both into lists.
void ZTableColumns::_loadColState() {
    SettingsStore& store = _settings();
    if (_storageKey.isEmpty() || !store.contains(_kIds()))
        return;
    const QStringList ids = store.value(_kIds()).toStringList();
    QHash<QString, double> widths;
    for (const QString& entry : store.value(_kW()).toStringList()) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        // Skips entries with no colon or an empty id; the text after the first colon becomes the
        // width.
        if (colon <= 0)
            continue;
        // A later entry for the same id replaces an earlier one.
        widths.insert(entry.left(colon), storedWidth(entry.mid(colon + 1)));
    }
    QList<ZTableColumn> cols;
    QSet<QString> taken;
    for (const QString& id : ids) {
        const ZTableColumn* column = _column(id);
        // Ids missing from _all and repeated ids are dropped, so the stored list cannot show an
        // unknown column or one column twice.
        if (!column || taken.contains(id))
            continue;
        taken.insert(id);
        ZTableColumn c = *column;
        // A column with no stored width keeps the width from _all.
        c.width = widths.value(id, c.width);
        cols << c;
    }
    // If no stored id is known, the defaults set by componentComplete() stay.
    if (!cols.isEmpty())
        _replace(cols);
}

void ZTableColumns::_saveColState() {
    if (_storageKey.isEmpty())
        return;
    QStringList ids;
    QStringList widths;
    for (const ZTableColumn& c : _cols) {
        ids << c.id;
        widths << widthEntry(c);
    }
    SettingsStore& store = _settings();
    store.setValue(_kIds(), ids);
    store.setValue(_kW(), widths);
}

SettingsStore& ZTableColumns::_settings() {
    // The store is looked up on the first load or save and kept for later calls.
    if (!_store)
        _store = ServiceRegistry::get<SettingsStore>();
    return *_store;
}

const ZTableColumn* ZTableColumns::_column(const QString& id) const {
    const auto it = std::find_if(_all.cbegin(), _all.cend(), [&](const ZTableColumn& c) { return c.id == id; });
    // The pointer points into _all and lasts only until _all is next changed; callers copy the
    // column at once.
    return it == _all.cend() ? nullptr : &*it;
}

void ZTableColumns::_replace(const QList<ZTableColumn>& cols) {
    // A reset is used because the whole list may differ.
    beginResetModel();
    _cols = cols;
    endResetModel();
    _widthsChanged(0);
    emit visibleIdsChanged();
}

void ZTableColumns::_widthsChanged(int from) {
    // The range runs to the last row because each later offset includes the changed width. The
    // total is summed again in full and emitted only when it differs.
    if (from < _cols.size())
        emit dataChanged(index(from), index(int(_cols.size()) - 1), {WidthRole, OffsetRole});
    double total = 0;
    for (const ZTableColumn& c : _cols)
        total += c.width;
    if (total != _totalWidth) {
        _totalWidth = total;
        emit totalWidthChanged();
    }
}
