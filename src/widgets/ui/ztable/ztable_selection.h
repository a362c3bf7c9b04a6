#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class ZTableModel;

// The table's selected keys, in the order they joined the selection, and the
// anchor of range selection (also the keyboard cursor). Keys whose rows are
// not displayed stay selected. Emptying the selection leaves the anchor.
//
// Each change tells the rows once: one dataChanged over the displayed rows
// whose selected state changed.
class ZTableSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ZTableModel* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QStringList selectedKeys READ selectedKeys NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY selectionChanged)
    Q_PROPERTY(QString anchorKey READ anchorKey NOTIFY anchorChanged)

public:
    // What a key press asks of the table once the selection has done its part.
    enum KeyResult {
        Unhandled,   // left to the enclosing views
        Consumed,    // nothing more to do
        Moved,       // the anchor moved: scroll it into view
        FocusSearch, // give up focus to the owner's search field
        Activate,    // activate the anchor's row
    };
    Q_ENUM(KeyResult)

    explicit ZTableSelection(QObject* parent = nullptr);

    ZTableModel* rows() const { return _rows; }
    void setRows(ZTableModel* rows);

    QStringList selectedKeys() const { return _order; }
    int count() const { return int(_order.size()); }
    QString anchorKey() const { return _anchor; }
    Q_INVOKABLE bool isSelected(const QString& key) const { return _set.contains(key); }

    // A primary-button press on a displayed row, with the keyboard modifiers.
    Q_INVOKABLE void press(const QString& key, int modifiers);
    // A double click: the row alone, as the anchor.
    Q_INVOKABLE void selectOnly(const QString& key);
    // A secondary click on a row. Returns true when the several-rows menu
    // opens for the whole selection, false for the one-row menu (the row is
    // then selected alone).
    Q_INVOKABLE bool secondaryClick(const QString& key);
    // A click below the last row.
    Q_INVOKABLE void clear();
    // A change of scope: the selection and the anchor go.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void remove(const QStringList& keys);
    // Down, Up and Enter while the grid has focus; other keys are unhandled.
    Q_INVOKABLE int handleKey(int key);

signals:
    void rowsChanged();
    void selectionChanged();
    void anchorChanged();

private:
    void _setAnchor(const QString& key);
    void _add(const QString& key, QStringList& changed);
    // Replaces the selection; tells the rows about the keys that changed.
    void _replace(const QStringList& keys);
    void _notify(const QStringList& changed);
    int _position(const QString& key) const;

    QPointer<ZTableModel> _rows;
    QStringList _order;
    QHash<QString, bool> _set;
    QString _anchor;
};
