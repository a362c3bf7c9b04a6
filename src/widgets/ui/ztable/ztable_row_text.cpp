#include "widgets/ui/ztable/ztable_row_text.h"

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_model.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTextLayout>

#include <algorithm>

ZTableRowText::ZTableRowText(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void ZTableRowText::_repaint() {
    _dirty = true;
    update();
}

void ZTableRowText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Cells are placed from the row's left edge, at -x in the item.
    if (newGeometry.size() != oldGeometry.size() || newGeometry.x() != oldGeometry.x())
        _repaint();
}

// The root keeps one image node, replaced with its texture on each repaint:
// the old node and texture go here, on the thread that renders.
QSGNode* ZTableRowText::updatePaintNode(QSGNode* root, UpdatePaintNodeData*) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * dpr).toSize();
    if (pixels.isEmpty() || !window()) {
        delete root;
        return nullptr;
    }
    if (!root) {
        root = new QSGNode;
        _dirty = true;
    }
    auto* image = static_cast<QSGImageNode*>(root->firstChild());
    if (_dirty || !image) {
        _dirty = false;
        if (_image.size() != pixels)
            _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _image.setDevicePixelRatio(dpr);
        _image.fill(Qt::transparent);
        {
            QPainter painter(&_image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            paint(&painter);
        }
        if (image) {
            root->removeChildNode(image);
            delete image;
        }
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setTexture(window()->createTextureFromImage(_image));
        root->appendChildNode(image);
    }
    image->setRect(QRectF(QPointF(0, 0), size()));
    image->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    return root;
}

bool ZTableRowText::isOwnCell(const QString& columnId) {
    return columnId == "#" || columnId == "favorite" || columnId == "artwork";
}

void ZTableRowText::setRows(ZTableModel* rows) {
    if (rows == _rows)
        return;
    if (_rows)
        disconnect(_rows, nullptr, this, nullptr);
    _rows = rows;
    if (_rows) {
        connect(_rows, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                    if (_position < first.row() || _position > last.row())
                        return;
                    if (roles.isEmpty() || roles.contains(ZTableModel::CellsRole))
                        _forget();
                });
        connect(_rows, &QAbstractItemModel::modelReset, this, &ZTableRowText::_forget);
        connect(_rows, &ZTableModel::columnsChanged, this, &ZTableRowText::_watchColumns);
    }
    _watchColumns();
    _forget();
    emit rowsChanged();
}

void ZTableRowText::_watchColumns() {
    for (auto& c : _columnsWatch)
        disconnect(c);
    ZTableColumns* columns = _rows ? _rows->columns() : nullptr;
    if (columns) {
        auto repaint = [this] { _repaint(); };
        _columnsWatch[0] = connect(columns, &QAbstractItemModel::dataChanged, this, repaint);
        _columnsWatch[1] = connect(columns, &QAbstractItemModel::rowsInserted, this, repaint);
        _columnsWatch[2] = connect(columns, &QAbstractItemModel::rowsRemoved, this, repaint);
        _columnsWatch[3] = connect(columns, &QAbstractItemModel::rowsMoved, this, repaint);
        _columnsWatch[4] = connect(columns, &QAbstractItemModel::modelReset, this, repaint);
    }
    _repaint();
}

void ZTableRowText::setPosition(int position) {
    if (position == _position)
        return;
    _position = position;
    _forget();
    emit positionChanged();
}

void ZTableRowText::setColor(const QColor& color) {
    if (color == _color)
        return;
    _color = color;
    _repaint();
    emit colorChanged();
}

void ZTableRowText::setFont(const QFont& font) {
    if (font == _font)
        return;
    _font = font;
    _forget();
    emit fontChanged();
}

void ZTableRowText::setVisibleLeft(double left) {
    if (left == _left)
        return;
    _left = left;
    _repaint();
    emit visibleRangeChanged();
}

void ZTableRowText::setVisibleWidth(double width) {
    if (width == _width)
        return;
    _width = width;
    _repaint();
    emit visibleRangeChanged();
}

void ZTableRowText::_forget() {
    _cells.clear();
    _repaint();
}

namespace {

bool isBreak(QChar ch) {
    return ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::LineSeparator ||
           ch == QChar::ParagraphSeparator;
}

// One line of plain text laid out from its top left; its natural width.
double layOut(QTextLayout& layout, const QString& text) {
    layout.setText(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLeadingIncluded(false);
        line.setNumColumns(text.size());
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

} // namespace

// A text layout straight to glyph runs: a cell is shaped once, and nothing is
// painted while preparing it (a static text records a whole paint for that).
const QList<QGlyphRun>& ZTableRowText::_prepared(const QString& columnId, double width,
                                                const QFontMetricsF& metrics, QTextLayout& layout) {
    auto it = std::find_if(_cells.begin(), _cells.end(), [&](const Cell& c) { return c.columnId == columnId; });
    if (it != _cells.end() && it->width == width)
        return it->runs;
    if (it == _cells.end())
        it = _cells.insert(_cells.end(), Cell{columnId, -1, {}});
    // One line, as plain text: breaks read as blanks. Most texts have none,
    // and those are not copied.
    QString text = _rows->cellText(_position, columnId);
    if (std::any_of(text.cbegin(), text.cend(), isBreak))
        std::replace_if(text.begin(), text.end(), isBreak, QLatin1Char(' '));
    // Most texts fit: the elided form is laid out only for those that do not.
    if (layOut(layout, text) > width)
        layOut(layout, metrics.elidedText(text, Qt::ElideRight, width));
    it->width = width;
    it->runs = layout.glyphRuns();
    return it->runs;
}

void ZTableRowText::paint(QPainter* painter) {
    _drawn = 0;
    ZTableColumns* columns = _rows ? _rows->columns() : nullptr;
    if (!columns || _position < 0 || _position >= _rows->count())
        return;
    painter->setFont(_font);
    painter->setPen(_color);
    const QFontMetricsF metrics(_font);
    QTextLayout layout(QString(), _font);
    layout.setCacheEnabled(true);
    const double h = height();
    const double textTop = (h - metrics.height()) / 2;
    const double right = _left + _width;
    // The row's left edge in this item's coordinates.
    const double origin = -x();
    double x = 0;
    for (const ZTableColumn& c : columns->visible()) {
        const double cellLeft = x;
        x += c.width;
        if (isOwnCell(c.id) || x <= _left || cellLeft >= right)
            continue;
        const double boxWidth = std::max(0.0, c.width - 2 * padding);
        const QPointF at(origin + cellLeft + padding, textTop);
        for (const QGlyphRun& run : _prepared(c.id, boxWidth, metrics, layout))
            painter->drawGlyphRun(at, run);
        ++_drawn;
    }
}
