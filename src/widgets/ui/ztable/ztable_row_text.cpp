#include "widgets/ui/ztable/ztable_row_text.h"

#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_model.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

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

// Texts in scripts that run left to right without reordering: their first
// layout can be cut at the box's edge (Latin, Greek, Cyrillic and the like).
bool cutsInPlace(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x0590; });
}

// The ellipsis that ends an elided cell, shaped once per paint that needs
// it: the font's own "\u2026" when it has one, as Qt's elision picks it,
// else three dots.
struct Ellipsis {
    double width = 0;
    QList<QGlyphRun> runs;
    bool made = false;
};

const Ellipsis& ellipsisFor(Ellipsis& e, const QFont& font, const QFontMetricsF& metrics) {
    if (!e.made) {
        QTextLayout layout(metrics.inFontUcs4(0x2026) ? QString(QChar(0x2026)) : QStringLiteral("..."), font);
        e.width = layOut(layout, layout.text());
        e.runs = layout.glyphRuns();
        e.made = true;
    }
    return e;
}

// One cell's text as glyph runs placed from its top left, elided at `width`.
// A text layout straight to glyph runs: nothing is recorded or painted while
// shaping it.
QList<QGlyphRun> cellRuns(QString text, double width, const QFont& font, const QFontMetricsF& metrics,
                          QTextLayout& layout, Ellipsis& ellipsisCache) {
    // One line, as plain text: breaks read as blanks. Most texts have none,
    // and those are not copied.
    if (std::any_of(text.cbegin(), text.cend(), isBreak))
        std::replace_if(text.begin(), text.end(), isBreak, QLatin1Char(' '));
    // Most texts fit: they are laid out once.
    if (layOut(layout, text) <= width)
        return layout.glyphRuns();
    if (!cutsInPlace(text)) {
        layOut(layout, metrics.elidedText(text, Qt::ElideRight, width));
        return layout.glyphRuns();
    }
    // A text that runs left to right keeps the glyphs of its whole characters
    // that end before the ellipsis, and the ellipsis follows: no second shaping.
    const Ellipsis& ellipsis = ellipsisFor(ellipsisCache, font, metrics);
    QList<QGlyphRun> runs;
    const double room = width - ellipsis.width;
    if (room < 0)
        return runs;
    const QTextLine line = layout.lineAt(0);
    const int cut = line.xToCursor(room, QTextLine::CursorOnCharacter);
    if (cut > 0)
        runs = line.glyphRuns(0, cut);
    const double at = cut > 0 ? line.cursorToX(cut) : 0;
    for (QGlyphRun run : ellipsis.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.rx() += at;
        run.setPositions(positions);
        runs.append(run);
    }
    return runs;
}

// Draws each cell's runs; `runsOf` gives a cell's glyph runs from its text
// and box.
template <typename RunsOf>
void drawCells(QPainter* painter, const ZTableRowText::Cells& cells, RunsOf&& runsOf) {
    painter->setFont(cells.font);
    painter->setPen(cells.color);
    const QFontMetricsF metrics(cells.font);
    QTextLayout layout(QString(), cells.font);
    layout.setCacheEnabled(true);
    Ellipsis ellipsis;
    const double textTop = (cells.height - metrics.height()) / 2;
    for (const ZTableRowText::Cells::Cell& c : cells.cells) {
        const QPointF at(c.left, textTop);
        const auto shape = [&](const QString& text) {
            return cellRuns(text, c.width, cells.font, metrics, layout, ellipsis);
        };
        for (const QGlyphRun& run : runsOf(c, shape))
            painter->drawGlyphRun(at, run);
    }
}

// Clears `image` to transparent at the item's pixels (made anew only when
// it has another size) and paints it with `draw`.
template <typename Draw>
void paintInto(QImage& image, const QSize& pixels, qreal dpr, Draw&& draw) {
    if (image.size() != pixels)
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    draw(&painter);
}

QImage paintCells(const ZTableRowText::Cells& cells, const QSize& pixels, qreal dpr) {
    QImage image;
    paintInto(image, pixels, dpr, [&](QPainter* painter) {
        drawCells(painter, cells, [](const ZTableRowText::Cells::Cell& c, const auto& shape) { return shape(c.text); });
    });
    return image;
}

// A font that shares nothing with the one it copies: a font caches its
// engine for the thread that last used it, so a copy shared between threads
// would race on that cache.
QFont unsharedCopy(const QFont& font) {
    QFont copy;
    copy.setFamilies(font.families());
    if (font.pixelSize() > 0)
        copy.setPixelSize(font.pixelSize());
    else
        copy.setPointSizeF(font.pointSizeF());
    copy.setWeight(font.weight());
    copy.setStyle(font.style());
    copy.setStyleName(font.styleName());
    copy.setStyleHint(font.styleHint(), font.styleStrategy());
    copy.setHintingPreference(font.hintingPreference());
    copy.setKerning(font.kerning());
    copy.setStretch(font.stretch());
    copy.setCapitalization(font.capitalization());
    copy.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
    copy.setWordSpacing(font.wordSpacing());
    copy.setUnderline(font.underline());
    copy.setStrikeOut(font.strikeOut());
    copy.setOverline(font.overline());
    copy.setFixedPitch(font.fixedPitch());
    return copy;
}

// The threads that paint rows, made on first use and kept (each keeps its
// font engines and glyph caches warm). One core is left to the UI thread,
// which takes any paint the pool has not started by the sync. The pool goes
// before the application takes down the fonts it draws with.
QThreadPool* rowTextPool() {
    static QThreadPool* pool = nullptr;
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("row text"));
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        pool->setExpiryTimeout(-1);
        qAddPostRoutine([] {
            delete pool;
            pool = nullptr;
        });
    }
    return pool;
}

} // namespace

// One paint handed to the pool. Whoever moves it out of `queued` first paints
// it: a worker, or the UI thread at the sync; a dropped job is claimed by the
// item so that no worker paints it.
struct ZTableRowText::Job {
    enum Phase { queued, claimed, running, done };
    Cells cells;
    QSize pixels;
    qreal dpr = 1;
    quint64 generation = 0;
    std::atomic<int> phase{queued};
    QImage image;

    bool claim(int to) {
        int expected = queued;
        return phase.compare_exchange_strong(expected, to);
    }
    // Paints it on this thread unless another already took it.
    bool runIfQueued() {
        if (!claim(running))
            return false;
        image = paintCells(cells, pixels, dpr);
        phase.store(done, std::memory_order_release);
        phase.notify_all();
        return true;
    }
};

namespace {
class RowTextRunner : public QRunnable {
public:
    explicit RowTextRunner(std::shared_ptr<ZTableRowText::Job> job) : _job(std::move(job)) {}
    void run() override { _job->runIfQueued(); }

private:
    std::shared_ptr<ZTableRowText::Job> _job;
};

// The paints handed to the pool and not yet taken, so that a sync waiting
// for one row paints the others that no worker has started yet. Windows
// may sync on threads of their own, hence the lock.
class PendingPaints {
public:
    void add(const std::shared_ptr<ZTableRowText::Job>& job) {
        const std::lock_guard lock(_mutex);
        std::erase_if(_jobs, [](const std::weak_ptr<ZTableRowText::Job>& j) {
            const auto held = j.lock();
            return !held || held->phase.load() != ZTableRowText::Job::queued;
        });
        _jobs.push_back(job);
    }
    // The newest queued paint: the workers take the oldest first.
    std::shared_ptr<ZTableRowText::Job> takeNewest() {
        const std::lock_guard lock(_mutex);
        while (!_jobs.empty()) {
            std::shared_ptr<ZTableRowText::Job> job = _jobs.back().lock();
            _jobs.pop_back();
            if (job && job->phase.load() == ZTableRowText::Job::queued)
                return job;
        }
        return {};
    }

private:
    std::mutex _mutex;
    std::vector<std::weak_ptr<ZTableRowText::Job>> _jobs;
};

PendingPaints& pendingPaints() {
    static PendingPaints pending;
    return pending;
}

// Waits for a paint another thread runs, painting queued ones meanwhile.
void finish(ZTableRowText::Job& job) {
    if (job.runIfQueued())
        return;
    for (;;) {
        const int phase = job.phase.load(std::memory_order_acquire);
        if (phase == ZTableRowText::Job::done)
            return;
        if (const auto other = pendingPaints().takeNewest()) {
            other->runIfQueued();
            continue;
        }
        job.phase.wait(phase, std::memory_order_acquire);
    }
}
} // namespace

ZTableRowText::ZTableRowText(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

ZTableRowText::~ZTableRowText() { _dropJob(); }

void ZTableRowText::_repaint() {
    _dirty = true;
    ++_generation;
    polish();
    update();
}

void ZTableRowText::_forget() {
    _shaped.clear();
    _reshape = true;
    _repaint();
}

void ZTableRowText::_dropJob() {
    if (_job)
        _job->claim(Job::claimed);
    _job.reset();
}

void ZTableRowText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Cells are placed from the row's left edge, at -x in the item.
    if (newGeometry.size() != oldGeometry.size() || newGeometry.x() != oldGeometry.x())
        _repaint();
}

// Polishing comes after the frame's bindings and the list's layout, and
// before the sync: the texts are read here and the paint starts on the pool.
void ZTableRowText::updatePolish() {
    // Only texts not shaped here go to the pool. A change of widths or
    // range, or of the colour once the cells are shaped here, draws them
    // again here, which costs less than shaping them anew on the pool (glyph
    // runs belong to the thread that shaped them).
    if (!_dirty || !_reshape || !window() || !isVisible())
        return;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize pixels = (size() * dpr).toSize();
    if (pixels.isEmpty())
        return;
    QThreadPool* pool = rowTextPool();
    if (!pool)
        return;
    _dropJob();
    _job = std::make_shared<Job>();
    _job->cells = _cells(true);
    _job->pixels = pixels;
    _job->dpr = dpr;
    _job->generation = _generation;
    pendingPaints().add(_job);
    pool->start(new RowTextRunner(_job));
}

QImage ZTableRowText::_picture(const QSize& pixels, qreal dpr) {
    std::shared_ptr<Job> job = std::move(_job);
    _reshape = false;
    if (job && job->generation == _generation && job->pixels == pixels && job->dpr == dpr) {
        ++_polishedPaints;
        finish(*job);
        return job->image;
    }
    if (job)
        job->claim(Job::claimed);
    // Painted here, into the item's own image: once the texture made of its
    // last picture is uploaded, the image is filled in place, not allocated
    // again for every row of a resize drag.
    paintInto(_image, pixels, dpr, [this](QPainter* painter) { paint(painter); });
    return _image;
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
        const QImage picture = _picture(pixels, dpr);
        if (image) {
            root->removeChildNode(image);
            delete image;
        }
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setTexture(window()->createTextureFromImage(picture));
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
    // A row painted on the pool has no cells shaped here: a new colour (the
    // hover moving as rows scroll under the pointer) is painted there too.
    if (_shaped.isEmpty())
        _reshape = true;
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

ZTableRowText::Cells ZTableRowText::_cells(bool withTexts) {
    Cells out;
    out.font = withTexts ? unsharedCopy(_font) : _font;
    out.color = _color;
    out.height = height();
    _drawn = 0;
    ZTableColumns* columns = _rows ? _rows->columns() : nullptr;
    if (!columns || _position < 0 || _position >= _rows->count())
        return out;
    const double right = _left + _width;
    // The row's left edge in this item's coordinates.
    const double origin = -x();
    double x = 0;
    for (const ZTableColumn& c : columns->visible()) {
        const double cellLeft = x;
        x += c.width;
        if (isOwnCell(c.id) || x <= _left || cellLeft >= right)
            continue;
        out.cells.append({c.id, withTexts ? _rows->cellText(_position, c.id) : QString(),
                          origin + cellLeft + padding, std::max(0.0, c.width - 2 * padding)});
    }
    _drawn = int(out.cells.size());
    return out;
}

// Drawn here, on the UI thread: each cell is shaped once and kept until the
// row, its data or the font change, so a column resize or a sideways scroll
// only draws shaped texts again.
void ZTableRowText::paint(QPainter* painter) {
    drawCells(painter, _cells(false), [this](const Cells::Cell& c, const auto& shape) -> const QList<QGlyphRun>& {
        auto it = std::find_if(_shaped.begin(), _shaped.end(),
                               [&](const Shaped& s) { return s.columnId == c.columnId; });
        if (it != _shaped.end() && it->width == c.width)
            return it->runs;
        if (it == _shaped.end())
            it = _shaped.insert(_shaped.end(), Shaped{c.columnId, -1, {}});
        it->width = c.width;
        it->runs = shape(_rows->cellText(_position, c.columnId));
        return it->runs;
    });
}
