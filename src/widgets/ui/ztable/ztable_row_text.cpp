#include "widgets/ui/ztable/ztable_row_text.h"

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_model.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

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
    _forget();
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
    _forget();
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

void ZTableRowText::_forget() {
    _cells.clear();
    update();
}

const QStaticText& ZTableRowText::_prepared(const QString& columnId, double width, const QFontMetricsF& metrics) {
    auto it = std::find_if(_cells.begin(), _cells.end(), [&](const Cell& c) { return c.columnId == columnId; });
    if (it != _cells.end() && it->width == width)
        return it->text;
    if (it == _cells.end())
        it = _cells.insert(_cells.end(), Cell{columnId, -1, {}});
    // One line, as plain text: breaks read as blanks.
    QString text = _rows->cellText(_position, columnId);
    for (QChar& ch : text)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    QStaticText prepared(text);
    prepared.setTextFormat(Qt::PlainText);
    prepared.prepare(QTransform(), _font);
    // Most texts fit: the elided form is laid out only for those that do not.
    if (prepared.size().width() > width) {
        prepared.setText(metrics.elidedText(text, Qt::ElideRight, width));
        prepared.prepare(QTransform(), _font);
    }
    it->width = width;
    it->text = std::move(prepared);
    return it->text;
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
        painter->drawStaticText(QPointF(origin + cellLeft + padding, textTop), _prepared(c.id, boxWidth, metrics));
        ++_drawn;
    }
}
