#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class ZTableModel;

// The text cells of one row, drawn by one item: the texts are read from the
// rows in C++ and only the columns that meet the visible horizontal range are
// drawn. "#", "favorite" and "artwork" are left to the row's own items.
class ZTableRowText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ZTableModel* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // The visible horizontal range, in the row's coordinates.
    Q_PROPERTY(double visibleLeft READ visibleLeft WRITE setVisibleLeft NOTIFY visibleRangeChanged)
    Q_PROPERTY(double visibleWidth READ visibleWidth WRITE setVisibleWidth NOTIFY visibleRangeChanged)

public:
    static constexpr double padding = 6;

    explicit ZTableRowText(QQuickItem* parent = nullptr);

    ZTableModel* rows() const { return _rows; }
    void setRows(ZTableModel* rows);
    int position() const { return _position; }
    void setPosition(int position);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    QFont font() const { return _font; }
    void setFont(const QFont& font);
    double visibleLeft() const { return _left; }
    void setVisibleLeft(double left);
    double visibleWidth() const { return _width; }
    void setVisibleWidth(double width);

    // Columns drawn by the row's own items.
    static bool isOwnCell(const QString& columnId);
    // How many cells the last paint drew (tests check the visible range).
    Q_INVOKABLE int drawnCells() const { return _drawn; }

    void paint(QPainter* painter) override;

signals:
    void rowsChanged();
    void positionChanged();
    void colorChanged();
    void fontChanged();
    void visibleRangeChanged();

private:
    void _watchColumns();

    QPointer<ZTableModel> _rows;
    QMetaObject::Connection _columnsWatch[5];
    int _position = -1;
    QColor _color = Qt::white;
    QFont _font;
    double _left = 0;
    double _width = 1e9;
    int _drawn = 0;
};
