#pragma once

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_row_source.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class ZTableSelection;



// The table's rows in display order: one item per display row over the
// owner's row source, with the sort as a cached permutation of the owner's
// indices. The permutation is rebuilt only when the keys, a sort-column value,
// the sort column or the direction change, and a key -> position index serves
// every lookup.
//
// The owner calls sourceChanged() after each change of its rows; calls within
// one event-loop turn give one update: unchanged keys in an unchanged order
// give dataChanged alone, plain removals or insertions give row removals or
// insertions, and anything else a reset (the view keeps its scroll position).
class ZTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the owner of the rows")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortDescending READ sortDescending NOTIFY sortChanged)
    // The visible columns, for the cells role.
    Q_PROPERTY(ZTableColumns* columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, FavoriteRole, ArtworkRole, CellsRole, SelectedRole };

    explicit ZTableModel(ZTableRowSource* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_order.size() - _gapSize); }
    QString sortColumn() const { return _sortCol; }
    bool sortDescending() const { return _sortDesc; }
    ZTableColumns* columns() const { return _columns; }
    void setColumns(ZTableColumns* columns);

    // The owner's rows changed; the update follows in this event-loop turn.
    void sourceChanged();
    // The owner's rows are now the ones of its earlier rows at `kept` (old
    // indices, ascending) and nothing else changed, as after a narrower
    // search. The update runs now, from the rows the model already holds:
    // no key or sort key is read again and the display order stays.
    void sourceFiltered(const std::vector<int>& kept);

    // One header click: a column cycles ascending, descending, unsorted;
    // another column always starts ascending.
    Q_INVOKABLE void cycleSort(const QString& columnId);
    void setSort(const QString& columnId, bool descending);

    // Display position of a key, -1 when it is not displayed.
    Q_INVOKABLE int positionOf(const QString& key) const;
    Q_INVOKABLE QString keyAt(int position) const;
    Q_INVOKABLE QString cellText(int position, const QString& columnId) const;
    Q_INVOKABLE bool isFavoriteAt(int position) const;
    Q_INVOKABLE QString titleAt(int position) const;
    // The owner's index of the row at a display position, -1 outside.
    int sourceRow(int position) const;
    // The display order as keys.
    Q_INVOKABLE QStringList displayKeys() const;
    // The selection behind the selected role; it tells the rows of changes
    // through selectionChanged() with the range of display positions.
    void setSelection(ZTableSelection* selection);
    void selectionChanged(int first, int last);

signals:
    void countChanged();
    void sortChanged();
    void columnsChanged();
    // After a reset, once every view has seen it: views restore their scroll
    // position here, as their own reset handling moves it to the top.
    void resetFinished();

private:
    void _applyUpdate();
    // The display order of the source's current rows under the current sort.
    std::vector<int> _sorted(const std::vector<ZTableSortKey>& keys) const;
    std::vector<ZTableSortKey> _sortKeys() const;
    bool _removeRows(const QStringList& oldKeys, const std::vector<int>& order);
    // Removes the display rows whose entry in `mapped` (the new owner index
    // per current display position) is -1.
    void _removeUnmapped(std::vector<int> mapped);
    bool _insertRows(const QStringList& oldKeys, const std::vector<int>& order);
    void _reset(std::vector<int> order);
    // The new display order when the new keys are the old ones with some left
    // out and the kept rows' sort values are unchanged; none otherwise.
    std::optional<std::vector<int>> _filteredOrder(const QStringList& oldKeys,
                                                   const std::vector<ZTableSortKey>& sortKeys) const;
    // The display order of the current rows taken from the base's instead of
    // sorted, when they are some of the base's rows with the same sort
    // values; none otherwise.
    std::optional<std::vector<int>> _orderWithinBase(const std::vector<ZTableSortKey>& sortKeys) const;
    void _dropBase();
    // The key -> owner index, made on the first lookup after a change of keys.
    void _rebuildIndex() const;
    // After a change of order: owner index -> display position.
    void _rebuildPositions();
    // Moves rows whose sort value changed to their place, keeping the rest.
    void _resortRows(const std::vector<int>& rows);
    bool _before(int a, int b) const;

    ZTableRowSource* _source;
    QPointer<ZTableSelection> _selection;
    QPointer<ZTableColumns> _columns;
    QString _sortCol;
    bool _sortDesc = false;
    bool _pending = false;
    // Owner index per display position and its inverse, the owner's keys in
    // its order with their index, and the sort keys of the current sort.
    std::vector<int> _order;
    // While rows are removed: display positions from _gapAt on sit _gapSize
    // places further in _order.
    size_t _gapAt = 0;
    size_t _gapSize = 0;
    std::vector<int> _position;
    QStringList _keys;
    mutable QHash<QString, int> _index;
    mutable bool _indexStale = true;
    std::vector<ZTableSortKey> _keysOfSort;
    // While sorted rows are filtered: the rows before the first filter (keys,
    // sort keys, display order), so that a wider filter takes its order from
    // them instead of sorting again.
    QStringList _baseKeys;
    std::vector<ZTableSortKey> _baseSortKeys;
    std::vector<int> _baseOrder;
};
