#pragma once

#include "widgets/ui/ztable/ztable_column.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SettingsStore;

// The visible columns of one table, in display order, and their stored layout.
// The layout is read once the owner has set every property (before the first
// frame, so the defaults never show in place of a stored layout) and written
// only by move(), endResize() and save(): a resize in progress, a toggle and a
// sort leave the stored layout alone.
class ZTableColumns : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Every column the table can show, as maps {id, title, width}.
    Q_PROPERTY(QVariantList columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(QStringList defaultVisibleIds READ defaultVisibleIds WRITE setDefaultVisibleIds NOTIFY
                   defaultVisibleIdsChanged)
    Q_PROPERTY(QString storageKey READ storageKey WRITE setStorageKey NOTIFY storageKeyChanged)
    Q_PROPERTY(QStringList visibleIds READ visibleIds NOTIFY visibleIdsChanged)
    Q_PROPERTY(double totalWidth READ totalWidth NOTIFY totalWidthChanged)
    // The visible columns a row draws as items of its own ("#", "favorite",
    // "artwork"), with the same roles: a row places a few items, not one
    // per column, and a resize step moves only those.
    Q_PROPERTY(QAbstractItemModel* ownCells READ ownCells CONSTANT)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, WidthRole, OffsetRole };

    static constexpr double minWidth = 30;
    static constexpr double maxWidth = 800;

    explicit ZTableColumns(QObject* parent = nullptr);

    // Tests hand in their own store; otherwise the app-wide one is used.
    void setStore(SettingsStore* store) { _store = store; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

    QVariantList columns() const;
    void setColumns(const QVariantList& columns);
    void setColumns(const QList<ZTableColumn>& columns);
    QStringList defaultVisibleIds() const { return _defaultVisibleIds; }
    void setDefaultVisibleIds(const QStringList& ids);
    QString storageKey() const { return _storageKey; }
    void setStorageKey(const QString& key);

    const QList<ZTableColumn>& visible() const { return _cols; }
    QStringList visibleIds() const;
    double totalWidth() const { return _totalWidth; }
    QAbstractItemModel* ownCells() const { return _ownCells; }

    Q_INVOKABLE QString idAt(int index) const;
    Q_INVOKABLE double widthAt(int index) const;
    Q_INVOKABLE bool isVisible(const QString& id) const;

    // A header dropped on another: the column at `from` takes the place of
    // the one at `to` (an index of the shortened list). Saves when it moved.
    Q_INVOKABLE void move(int from, int to);
    // One step of a resize drag: adds delta, kept within minWidth..maxWidth.
    Q_INVOKABLE void resizeBy(int index, double delta);
    // A resize drag ended or was cancelled.
    Q_INVOKABLE void endResize();
    // The "Columns" dialog's toggle: hides a visible column unless it is the
    // last one, shows a hidden one at the far right at its default width.
    // Returns whether anything changed. Never saves.
    Q_INVOKABLE bool toggle(const QString& id);
    // The dialog's "Done".
    Q_INVOKABLE void save();

    static QString widthEntry(const ZTableColumn& column);

signals:
    void columnsChanged();
    void defaultVisibleIdsChanged();
    void storageKeyChanged();
    void visibleIdsChanged();
    void totalWidthChanged();

private:
    QList<ZTableColumn> _defaultCols() const;
    void _loadColState();
    void _saveColState();
    QString _kIds() const { return _storageKey + QStringLiteral("_col_ids"); }
    QString _kW() const { return _storageKey + QStringLiteral("_col_widths"); }
    SettingsStore& _settings();
    const ZTableColumn* _column(const QString& id) const;
    void _replace(const QList<ZTableColumn>& cols);
    void _widthsChanged(int from);

    QList<ZTableColumn> _all;
    QStringList _defaultVisibleIds;
    QString _storageKey;
    QList<ZTableColumn> _cols;
    double _totalWidth = 0;
    bool _complete = false;
    SettingsStore* _store = nullptr;
    QSortFilterProxyModel* _ownCells = nullptr;
};
