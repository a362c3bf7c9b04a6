#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPointer>
#include <QImage>
#include <QQuickItem>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ZTableModel;

// The text cells of one row, drawn by one item: the texts are read from the
// rows in C++ and only the columns that meet the visible horizontal range are
// drawn. "#", "favorite" and "artwork" are left to the row's own items.
//
// The item may cover only the visible part of the row (its x is then the
// visible left edge): columns are laid out from the row's left edge, which
// lies at -x in the item.
//
// The item paints into an image of its own and hands the scene graph a new
// texture of it per change. When the row's texts change (a row scrolls into
// view), they are read on the UI thread as the item is polished, and shaping
// and drawing them runs on the row text pool: the rows that scroll in during
// one frame are painted side by side, and the sync only waits for them. A
// paint the pool has not started by then is done on the UI thread. Other
// changes (widths, colour, range) are drawn on the UI thread from cells
// shaped there once and kept, so a column resize or a sideways scroll only
// draws shaped texts again.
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
    ~ZTableRowText() override;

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
    // How many of this item's paints drew texts read as it was polished: on
    // the pool, or here when the pool had not started them (tests check it).
    int polishedPaints() const { return _polishedPaints; }

    // Draws the cells on a painter over the item's rectangle.
    void paint(QPainter* painter);

    // What one paint needs, read on the UI thread: the font (for the pool, a
    // copy of its own), the colour and each drawn cell's box, with its text
    // when the pool paints it.
    struct Cells {
        struct Cell {
            QString columnId;
            QString text;
            double left = 0;
            double width = 0;
        };
        QFont font;
        QColor color;
        double height = 0;
        QList<Cell> cells;
    };
    struct Job;

signals:
    void rowsChanged();
    void positionChanged();
    void colorChanged();
    void fontChanged();
    void visibleRangeChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void _watchColumns();
    // Something drawn changed: the item paints again before the next sync.
    void _repaint();
    // The content changed: every cell is shaped again, on the pool.
    void _forget();
    Cells _cells(bool withTexts);
    // The picture of the current state: the pool's, when it painted this
    // state, else painted here.
    QImage _picture(const QSize& pixels, qreal dpr);
    void _dropJob();

    QPointer<ZTableModel> _rows;
    QMetaObject::Connection _columnsWatch[5];
    int _position = -1;
    QColor _color = Qt::white;
    QFont _font;
    double _left = 0;
    double _width = 1e9;
    int _drawn = 0;
    int _polishedPaints = 0;
    // One cell as shaped here: for its column, at its box width, as glyph
    // runs placed from the text's top left (one per font the text needs).
    struct Shaped {
        QString columnId;
        double width = -1;
        QList<QGlyphRun> runs;
    };
    QList<Shaped> _shaped;
    bool _reshape = true;
    bool _dirty = true;
    quint64 _generation = 0;
    std::shared_ptr<Job> _job;
    QImage _image;
};
