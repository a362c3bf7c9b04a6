#include "widgets/ui/ztable/ztable_row_text.h"

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_model.h"

#include <QFontMetricsF>
#include <QPainter>

ZTableRowText::ZTableRowText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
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
                        update();
                });
        connect(_rows, &QAbstractItemModel::modelReset, this, [this] { update(); });
        connect(_rows, &ZTableModel::columnsChanged, this, &ZTableRowText::_watchColumns);
    }
    _watchColumns();
    emit rowsChanged();
}

void ZTableRowText::_watchColumns() {
    for (auto& c : _columnsWatch)
        disconnect(c);
    ZTableColumns* columns = _rows ? _rows->columns() : nullptr;
    if (columns) {
        auto repaint = [this] { update(); };
        _columnsWatch[0] = connect(columns, &QAbstractItemModel::dataChanged, this, repaint);
        _columnsWatch[1] = connect(columns, &QAbstractItemModel::rowsInserted, this, repaint);
        _columnsWatch[2] = connect(columns, &QAbstractItemModel::rowsRemoved, this, repaint);
        _columnsWatch[3] = connect(columns, &QAbstractItemModel::rowsMoved, this, repaint);
        _columnsWatch[4] = connect(columns, &QAbstractItemModel::modelReset, this, repaint);
    }
    update();
}

void ZTableRowText::setPosition(int position) {
    if (position == _position)
        return;
    _position = position;
    update();
    emit positionChanged();
}

void ZTableRowText::setColor(const QColor& color) {
    if (color == _color)
        return;
    _color = color;
    update();
    emit colorChanged();
}

void ZTableRowText::setFont(const QFont& font) {
    if (font == _font)
        return;
    _font = font;
    update();
    emit fontChanged();
}

void ZTableRowText::setVisibleLeft(double left) {
    if (left == _left)
        return;
    _left = left;
    update();
    emit visibleRangeChanged();
}

void ZTableRowText::setVisibleWidth(double width) {
    if (width == _width)
        return;
    _width = width;
    update();
    emit visibleRangeChanged();
}

void ZTableRowText::paint(QPainter* painter) {
    _drawn = 0;
    ZTableColumns* columns = _rows ? _rows->columns() : nullptr;
    if (!columns || _position < 0 || _position >= _rows->count())
        return;
    painter->setFont(_font);
    painter->setPen(_color);
    const QFontMetricsF metrics(_font);
    const double h = height();
    const double right = _left + _width;
    double x = 0;
    for (const ZTableColumn& c : columns->visible()) {
        const double cellLeft = x;
        x += c.width;
        if (isOwnCell(c.id) || x <= _left || cellLeft >= right)
            continue;
        const QRectF box(cellLeft + padding, 0, std::max(0.0, c.width - 2 * padding), h);
        const QString text = metrics.elidedText(_rows->cellText(_position, c.id), Qt::ElideRight, box.width());
        painter->save();
        painter->setClipRect(box);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
        ++_drawn;
    }
}
