#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QImage>
#include <QQuickItem>
#include <QGlyphRun>
#include <QList>
#include <QtQml/qqmlregistration.h>

class QFontMetricsF;
class QTextLayout;
class ZTableModel;

// The text cells of one row, drawn by one item: the texts are read from the
// rows in C++ and only the columns that meet the visible horizontal range are
// drawn. "#", "favorite" and "artwork" are left to the row's own items.
//
// The item may cover only the visible part of the row (its x is then the
// visible left edge): columns are laid out from the row's left edge, which
// lies at -x in the item. Each cell's text is elided and laid out once and
// kept until the row, its data or the font change, so a column resize or a
// sideways scroll only draws prepared texts again.
//
// The item paints into an image of its own and hands the scene graph a new
// texture of it per change: a painted item's image is shared with its texture
// and copied whole on every repaint, once per row that scrolls into view.
class ZTableRowText : public QQuickItem {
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

    // Draws the cells on a painter over the item's rectangle.
    void paint(QPainter* painter);

signals:
    void rowsChanged();
    void positionChanged();
    void colorChanged();
    void fontChanged();
    void visibleRangeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // One cell's text as last prepared: for its column, at its width, as
    // glyph runs placed from the text's top left (one per font the text needs).
    struct Cell {
        QString columnId;
        double width = -1;
        QList<QGlyphRun> runs;
    };

    void _watchColumns();
    // Something drawn changed: the item paints again at the next sync.
    void _repaint();
    // The content changed: every cell is prepared again at the next paint.
    void _forget();
    // The cell's glyph runs, laid out again only when its text or width
    // changed; `layout` is one paint's layout, reused for every cell.
    const QList<QGlyphRun>& _prepared(const QString& columnId, double width, const QFontMetricsF& metrics,
                                      QTextLayout& layout);

    QPointer<ZTableModel> _rows;
    QMetaObject::Connection _columnsWatch[5];
    int _position = -1;
    QColor _color = Qt::white;
    QFont _font;
    double _left = 0;
    double _width = 1e9;
    int _drawn = 0;
    QList<Cell> _cells;
    bool _dirty = true;
    QImage _image;
};
