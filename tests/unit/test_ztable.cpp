/*
 * Tests the table's three parts: the column layout (ZTableColumns) and how it reads and writes its
 * stored ids and widths, the row model (ZTableModel) with its sort and update signals, and the row
 * text item (ZTableRowText) that paints a row's cells. A ZTableFixture owns the model and acts as
 * its owner: setRows hands over a new list, and the model applies it on a later turn of the event
 * loop, which the tests force with flush or wait for with QTRY. Columns are given to the model
 * with setColumns, and the text item reads both. The stored layout lives in SettingsStore; init
 * clears it before every test so no row sees another's layout.
 */
#include "state/settings_store.h"
#include "utils/service_registry.h"
#include "widgets/ui/ztable/ztable_columns.h"
#include "widgets/ui/ztable/ztable_model.h"
#include "widgets/ui/ztable/ztable_row_text.h"
#include "ztable_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Registers the statically linked QML module so that the inline component's "import Sonavell"
// finds ZTable and ZTableColumns.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

// The library view's columns, in the order of its "Columns" dialog.
const QList<ZTableColumn> libraryColumns{
    {"#", "#", 40},           {"favorite", "♥", 30},    {"artwork", "ART", 36},  {"title", "TITLE", 220},
    {"artist", "ARTIST", 150}, {"album", "ALBUM", 140}, {"genre", "GENRE", 80},  {"year", "YEAR", 56},
    {"bpm", "BPM", 56},        {"key", "KEY", 50},      {"playcount", "PLAYS", 50}, {"filename", "FILENAME", 200},
};
// Deliberately not in the columns' order: the defaults follow the columns.
const QStringList libraryDefaults{"key", "bpm", "year", "genre", "album", "artist", "title", "#"};

// Each visible column as its stored width entry, in visible order; the expected lists below show
// the form, e.g. "title:220.0".
QStringList layout(const ZTableColumns& columns) {
    QStringList out;
    for (const ZTableColumn& c : columns.visible())
        out << ZTableColumns::widthEntry(c);
    return out;
}

// The setters run before componentComplete, as QML would set properties before completing the
// object; layoutLoad shows that a layout written to the file beforehand is in force once this
// returns. The default key yields the "library_table_col_ids" and "library_table_col_widths"
// entries the ini rows use.
std::unique_ptr<ZTableColumns> makeColumns(SettingsStore* store, const QString& storageKey = "library_table") {
    auto columns = std::make_unique<ZTableColumns>();
    columns->setStore(store);
    columns->setColumns(libraryColumns);
    columns->setDefaultVisibleIds(libraryDefaults);
    columns->setStorageKey(storageKey);
    columns->componentComplete();
    return columns;
}

// Rows of a title and an artist each (two unless told), over the library's
// columns, and a 12-px font, for the row text item's tests.
struct RowTextRig {
    // Declared before columns, which is built from its address: members are initialised in
    // declaration order.
    SettingsStore store;
    std::unique_ptr<ZTableColumns> columns = makeColumns(&store, {});
    ZTableFixture fixture;
    QFont font;
    // How many rows were handed to the fixture; ready waits for the model to hold exactly this
    // many.
    const int rowCount;
    explicit RowTextRig(std::vector<ZTableFixture::Row> rows = {
                            ZTableFixture::makeRow("a", "Harbor lights over the bay", "Iris"),
                            ZTableFixture::makeRow("b", "Cinder", "Juniper and the frost")})
        : rowCount(int(rows.size())) {
        // rowCount was already taken from rows in the initialiser list, so the rows can be moved
        // here.
        fixture.setRows(std::move(rows));
        font.setPixelSize(12);
    }
    // Waits until the model holds the rows, then gives it the columns.
    bool ready() {
        // The model takes the rows on a later turn of the event loop; qWaitFor spins it and
        // returns false after its timeout if they never arrive.
        if (!QTest::qWaitFor([&] { return fixture.model()->count() == rowCount; }))
            return false;
        // Columns are given only once the rows are in, so every test begins with a populated,
        // laid-out model.
        fixture.model()->setColumns(columns.get());
        return true;
    }
};

// What a row's text item paints on a transparent strip of its size.
QImage painted(ZTableRowText& text) {
    // toSize rounds the item's size to whole pixels; the transparent fill leaves only what paint
    // itself draws, so two images compare equal only if both paints drew the same.
    QImage image(text.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    text.paint(&painter);
    return image;
}

// Five rows whose titles tie in pairs once lower-cased.
std::vector<ZTableFixture::Row> tiedRows() {
    // Lower-cased, k1 "a" and k3 "A" tie, as do k0 "B" and k2 "b"; k4 "c" is alone. An ascending
    // title sort therefore gives k1, k3, k0, k2, k4, with each tie in list order. Artists differ
    // in case, and the last number (120, 90, 120, 75.5, 100) is the BPM used by the numeric sort.
    return {ZTableFixture::makeRow("k0", "B", "delta", {}, 0, 120),
            ZTableFixture::makeRow("k1", "a", "Charlie", {}, 0, 90),
            ZTableFixture::makeRow("k2", "b", "alpha", {}, 0, 120),
            ZTableFixture::makeRow("k3", "A", "Bravo", {}, 0, 75.5),
            ZTableFixture::makeRow("k4", "c", "echo", {}, 0, 100)};
}

// Delivers the events posted to the model, which is where it applies the rows queued by setRows;
// ownerUpdates checks that nothing is signalled before this.
void flush(ZTableModel* model) { QCoreApplication::sendPostedEvents(model); }

// The "save_table" key gives the "save_table_col_ids" and "save_table_col_widths" writes that
// saveEvents expects. With widths 40, 220, 150 and 140 the header cells span 0..40, 40..260,
// 260..410 and 410..550.
const char* tableQml = R"(
import QtQuick
import Sonavell
Item {
    id: root
    required property QtObject fixture
    property alias table: t
    property alias columns: cols
    width: 900; height: 400
    ZTable {
        id: t
        anchors.fill: parent
        accent: "#40C4FF"
        rows: root.fixture.model
        columns: ZTableColumns {
            id: cols
            storageKey: "save_table"
            columns: [{ id: "#", title: "#", width: 40 }, { id: "title", title: "TITLE", width: 220 },
                      { id: "artist", title: "ARTIST", width: 150 }, { id: "album", title: "ALBUM", width: 140 }]
            defaultVisibleIds: ["#", "title", "artist", "album"]
        }
    }
}
)";

} // namespace

// Each test builds its own store, columns and fixture; only the settings file and the service
// registry are shared, and init resets both.
class TestZTable : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row too, so a layout saved by one row is gone before the next.
    void init() {
        ServiceRegistry::reset();
        SettingsStore().clear();
    }

    // A row's text item keeps its laid-out cells between paints. After each
    // change it must paint what a fresh item paints, and differ from before.
    void rowTextFollowsChanges_data() {
        // Each change is applied to an item that has already painted once, so the second paint
        // must notice the change rather than reuse its cells.
        QTest::addColumn<QString>("change");
        QTest::newRow("a title edited") << "title";
        // From 220 px the title column drops to 70, too narrow for the first row's title at 12 px.
        QTest::newRow("a column narrowed until its text is elided") << "narrow";
        QTest::newRow("the item shows another row") << "position";
        QTest::newRow("another font") << "font";
        QTest::newRow("a column hidden") << "hide";
        QTest::newRow("columns swapped") << "move";
    }
    void rowTextFollowsChanges() {
        QFETCH(QString, change);
        RowTextRig rig;
        QVERIFY(rig.ready());
        ZTableFixture& fixture = rig.fixture;
        ZTableColumns* columns = rig.columns.get();
        QFont& font = rig.font;
        // Both the changed item and the reference item get the same size, rows, position and font,
        // so they differ only by the change.
        const auto make = [&](ZTableRowText& text) {
            text.setSize(QSizeF(700, 26));
            text.setRows(fixture.model());
            text.setPosition(0);
            text.setFont(font);
        };
        ZTableRowText text;
        make(text);
        const QImage before = painted(text);
        // The first paint has laid out cells, so the paint after the change goes through what the
        // item kept.
        QVERIFY(text.drawnCells() > 0);

        if (change == "title") {
            // The rows hear of it on the next turn of the event loop.
            QSignalSpy rowsChanged(fixture.model(), &QAbstractItemModel::dataChanged);
            // The fixture's edit reaches the model's dataChanged on a later turn; QTRY_VERIFY
            // spins the loop until it does.
            fixture.setValue(0, "title", "Ember");
            QTRY_VERIFY(rowsChanged.size() > 0);
        } else if (change == "narrow") {
            columns->resizeBy(int(columns->visibleIds().indexOf("title")), -150);
        } else if (change == "position") {
            text.setPosition(1);
        } else if (change == "font") {
            font.setPixelSize(16);
            text.setFont(font);
        } else if (change == "hide") {
            // toggle returns true when it changed the visible set; dialogToggles shows it
            // returning false when nothing changes.
            QVERIFY(columns->toggle("title"));
        } else if (change == "move") {
            const QStringList ids = columns->visibleIds();
            // Indices are visible positions; with the defaults in column order, title and artist
            // sit next to each other.
            columns->move(int(ids.indexOf("title")), int(ids.indexOf("artist")));
        }
        const QImage after = painted(text);
        ZTableRowText fresh;
        make(fresh);
        // The fresh item follows text's position, so in the "position" row it also shows the
        // second row.
        fresh.setPosition(text.position());
        QCOMPARE(after, painted(fresh));
        // Without this, a change the item ignored entirely would still pass the comparison above
        // when both items ignored it alike.
        QVERIFY(after != before);
    }

    // A cell too narrow for its text ends in an ellipsis where Qt's own
    // elision puts it: it draws what the text Qt elides draws laid out whole.
    void rowTextElidesLikeQt_data() {
        // box is the width Qt's elision gets, in pixels, at the rig's 12-px font.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("box");
        QTest::newRow("Latin, cut inside a word") << "Harbor lights over the bay" << 80.0;
        QTest::newRow("ligatures before the cut") << "official waffle fiords and flows" << 70.0;
        QTest::newRow("accents from combining marks stay whole")
            << QString::fromUtf8("Cafe\u0301 de\u0301ja\u0300 vu e\u0301te\u0301 a\u0300 Paris") << 50.0;
        QTest::newRow("a line break read as a blank") << "Harbor\nlights over the bay" << 80.0;
        // At 18 px the elided text is at most a glyph or two and the ellipsis.
        QTest::newRow("room for little more than the ellipsis") << "Harbor lights" << 18.0;
        QTest::newRow("Hebrew") << QString::fromUtf8("שלום עולם ומה נשמע היום") << 60.0;
        QTest::newRow("Japanese") << QString::fromUtf8("東京の夜と雨の歌を聴く") << 50.0;
    }
    void rowTextElidesLikeQt() {
        QFETCH(QString, text);
        QFETCH(double, box);
        // A single row holding the text under test, so position 0 is that row.
        RowTextRig rig({ZTableFixture::makeRow("a", text, "Iris")});
        QVERIFY(rig.ready());
        ZTableFixture& fixture = rig.fixture;
        ZTableColumns* columns = rig.columns.get();
        const QFont& font = rig.font;
        const int title = int(columns->visibleIds().indexOf("title"));
        const QString elided =
            QFontMetricsF(font).elidedText(QString(text).replace('\n', ' '), Qt::ElideRight, box);
        // A box wide enough for the whole text would compare two unelided paints and prove
        // nothing.
        QVERIFY2(elided.size() < text.size(), "the case must elide");
        // A column's width includes the padding on both sides of its text, so a column of this
        // width leaves exactly box for the text.
        const double cell = box + 2 * ZTableRowText::padding;
        // The title's cell alone, at the given column width.
        const auto draw = [&](double columnWidth) {
            // resizeBy takes a change, not a width: the difference to the current width sets the
            // column to columnWidth.
            columns->resizeBy(title, columnWidth - columns->widthAt(title));
            ZTableRowText item;
            // The 40-px "#" column comes first, so the title's cell starts at x 40; the visible
            // range from 40 over one cell's width keeps the paint to that cell alone.
            item.setSize(QSizeF(40 + cell, 26));
            item.setRows(fixture.model());
            item.setPosition(0);
            item.setFont(font);
            item.setVisibleLeft(40);
            item.setVisibleWidth(cell);
            return painted(item);
        };
        // The original text in a column of exactly one cell: the item must elide it itself.
        const QImage cut = draw(cell);
        QSignalSpy rowsChanged(fixture.model(), &QAbstractItemModel::dataChanged);
        fixture.setValue(0, "title", elided);
        QTRY_VERIFY(rowsChanged.size() > 0);
        // The text Qt elided, in the widest column, so nothing is cut; the range still shows only
        // the first cell's width, and the two images must match pixel for pixel.
        const QImage whole = draw(ZTableColumns::maxWidth);
        QCOMPARE(cut, whole);
    }

    // What the window shows of a row's text item after a change must be what
    // an item made in the final state shows: the texture handed to the scene
    // graph is replaced, at the item's new size and place, not kept stale.
    void rowTextOnScreenFollowsChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("the item shows another row") << "position";
        QTest::newRow("another colour") << "color";
        QTest::newRow("a column narrowed") << "narrow";
        QTest::newRow("scrolled sideways, the item following the visible range") << "scrolled";
        QTest::newRow("the item made wider") << "wider";
    }
    // The changed item sits at y 0 and a reference made after the change at y 40, both in one
    // window, so one grab holds both.
    void rowTextOnScreenFollowsChanges() {
        QFETCH(QString, change);
        RowTextRig rig;
        QVERIFY(rig.ready());
        ZTableFixture& fixture = rig.fixture;
        ZTableColumns* columns = rig.columns.get();
        const QFont& font = rig.font;
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(800, 80);
        // A negative y leaves the item out of the window, for the off-screen paint below.
        const auto make = [&](ZTableRowText& text, double y) {
            if (y >= 0)
                text.setParentItem(window.contentItem());
            text.setY(y);
            text.setSize(QSizeF(150, 26));
            text.setRows(fixture.model());
            text.setPosition(0);
            text.setFont(font);
        };
        // The narrowing is not here: it changes the shared columns, which both items read, so it
        // is done once after the first item is changed.
        const auto apply = [&](ZTableRowText& text) {
            if (change == "position") {
                text.setPosition(1);
            } else if (change == "color") {
                text.setColor(QColor("#40C4FF"));
            } else if (change == "scrolled") {
                // Scrolled by 100 px: the item moves to x 100 and its visible range starts there,
                // over 400 px.
                text.setVisibleLeft(100);
                text.setX(100);
                text.setWidth(400);
            } else if (change == "wider") {
                text.setWidth(700);
            }
        };
        ZTableRowText text;
        make(text, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A strip of the window as tall as a row, 26 px, starting at y.
        const auto band = [&](int y) { return window.grabWindow().copy(0, y, 800, 26); };
        const QImage before = band(0);

        // Taken before the change, so only paints caused by the change are counted.
        const int polished = text.polishedPaints();
        apply(text);
        if (change == "narrow")
            columns->resizeBy(int(columns->visibleIds().indexOf("title")), -150);
        ZTableRowText fresh;
        // Made after the change, in the final state, so its strip at y 40 is what the window must
        // show at y 0.
        make(fresh, 40);
        apply(fresh);
        const QImage after = band(0);
        QCOMPARE(after, band(40));
        QVERIFY(after != before);
        // New texts, and a new colour for a row the pool painted, are
        // painted there from what the item read as it was polished; widths
        // and ranges from cells shaped on the UI thread.
        QCOMPARE(text.polishedPaints() > polished, change == "position" || change == "color");
        // Whichever thread painted it, the window shows what an item drawn
        // on this thread draws.
        ZTableRowText drawn;
        // The same item, never shown, painted with a QPainter on this thread.
        make(drawn, -1);
        apply(drawn);
        QImage expected(after.size(), QImage::Format_ARGB32_Premultiplied);
        // Black like the window's colour, with the off-screen paint placed at the item's x, 100
        // when scrolled.
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.drawImage(QPointF(drawn.x(), 0), painted(drawn));
        }
        // RGB32 drops alpha, which the window grab and the composed image need not hold alike.
        QCOMPARE(after.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    }

    // Each row writes raw ini text and expects the visible layout read from it.
    void layoutLoad_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("expected");
        // The eight default ids appear in column order with their declared widths, though
        // libraryDefaults lists them reversed.
        const QStringList defaults{"#:40.0",   "title:220.0", "artist:150.0", "album:140.0",
                                   "genre:80.0", "year:56.0",  "bpm:56.0",     "key:50.0"};
        QTest::newRow("nothing stored") << "" << defaults;
        // "lyrics" is no column and is dropped; bpm's width "abc" is no number and comes out as
        // 100.0, not bpm's declared 56.
        QTest::newRow("unknown id and a width that is no number")
            << "library_table_col_ids=title, lyrics, bpm\nlibrary_table_col_widths=title:300.0, bpm:abc\n"
            << QStringList{"title:300.0", "bpm:100.0"};
        QTest::newRow("no widths key") << "library_table_col_ids=artist, title\n"
                                       << QStringList{"artist:150.0", "title:220.0"};
        // ":40.0" has no id and "title" no colon, so title keeps its declared 220 while year takes
        // 70.5.
        QTest::newRow("entries without an id or a colon are skipped")
            << "library_table_col_ids=title, year\nlibrary_table_col_widths=:40.0, title, year:70.5\n"
            << QStringList{"title:220.0", "year:70.5"};
        QTest::newRow("later entry wins")
            << "library_table_col_ids=title\nlibrary_table_col_widths=title:100.0, title:250.0\n"
            << QStringList{"title:250.0"};
        // No stored id names a column, so nothing is left and the defaults apply.
        QTest::newRow("unknown ids only") << "library_table_col_ids=lyrics, mood\n" << defaults;
        // QSettings writes an empty value as @Invalid() and reads it back invalid; the columns
        // then fall back to the defaults.
        QTest::newRow("empty list") << "library_table_col_ids=@Invalid()\n" << defaults;
        // A one-entry list reads back as plain text.
        QTest::newRow("one id") << "library_table_col_ids=bpm\nlibrary_table_col_widths=bpm:61.5\n"
                                << QStringList{"bpm:61.5"};
        // Not-a-number, infinite and negative widths all come out as the same 100.0 as a width
        // that is no number.
        QTest::newRow("widths that are not finite or negative")
            << "library_table_col_ids=title, artist, album, year\n"
               "library_table_col_widths=title:nan, artist:inf, album:-5, year:-inf\n"
            << QStringList{"title:100.0", "artist:100.0", "album:100.0", "year:100.0"};
        // The second "title" is ignored; artist has no stored width and keeps its declared 150.
        QTest::newRow("repeated id taken at its first place")
            << "library_table_col_ids=title, artist, title\nlibrary_table_col_widths=title:90.0\n"
            << QStringList{"title:90.0", "artist:150.0"};
    }

    // The stored text goes through a store that has not seen it written, so
    // the values arrive typed as QSettings reads them from the file.
    void layoutLoad() {
        QFETCH(QString, ini);
        QFETCH(QStringList, expected);
        // Only the file's name is taken from this store; the text is written directly, bypassing
        // QSettings.
        const QString file = SettingsStore().fileName();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Keys outside any group sit under [General] in QSettings' ini format.
            f.write("[General]\n" + ini.toUtf8());
            // A distinct time per row, or a cached copy of the file could pass
            // for the new one.
            static int row = 0;
            // The static counter lives across data rows, so each row's file gets a later time than
            // the one before.
            f.setFileTime(QDateTime::currentDateTime().addSecs(++row), QFileDevice::FileModificationTime);
        }
        // A store opened after the file is written reads it from disk, as the comment above the
        // function says.
        SettingsStore store;
        const auto columns = makeColumns(&store);
        QCOMPARE(layout(*columns), expected);
        // totalWidth must equal the sum of the visible widths after a load, whatever entries were
        // dropped or replaced.
        QCOMPARE(columns->totalWidth(), [&] {
            double sum = 0;
            for (const ZTableColumn& c : columns->visible())
                sum += c.width;
            return sum;
        }());
    }

    void savedLayoutReadsBack() {
        SettingsStore store;
        auto columns = makeColumns(&store);
        // "#" goes from first to third: title, artist, #, then the rest.
        columns->move(0, 2);
        // title is now at 0: 220 + 37.55 = 257.55, which the stored entry rounds to one decimal,
        // "title:257.6".
        columns->resizeBy(0, 37.55);
        // The end of the resize is what writes: the store then holds the same entries as the
        // layout.
        columns->endResize();
        const QStringList saved = layout(*columns);
        QCOMPARE(saved.first(), "title:257.6");
        QCOMPARE(store.value("library_table_col_widths").toStringList(), saved);
        SettingsStore fresh;
        // A fresh store and fresh columns read the saved order and rounded width back unchanged.
        QCOMPARE(layout(*makeColumns(&fresh)), saved);
    }

    void dialogToggles() {
        SettingsStore store;
        auto columns = makeColumns(&store);
        // Watches every write; the last check shows that toggling alone writes nothing.
        QSignalSpy written(&store, &SettingsStore::written);
        QSignalSpy ids(columns.get(), &ZTableColumns::visibleIdsChanged);
        // A hidden column comes back at the far right with its default width,
        // not with the width it had before.
        columns->resizeBy(columns->visibleIds().indexOf("album"), 200);
        QVERIFY(columns->toggle("album"));
        QVERIFY(!columns->isVisible("album"));
        QVERIFY(columns->toggle("album"));
        QCOMPARE(layout(*columns).last(), "album:140.0");
        QVERIFY(columns->toggle("filename"));
        QCOMPARE(layout(*columns).last(), "filename:200.0");
        // Three toggles, one signal each: album hidden, album shown, filename shown.
        QCOMPARE(ids.count(), 3);
        // Hiding all but one leaves the last toggle without effect.
        for (const QString& id : columns->visibleIds().mid(1))
            QVERIFY(columns->toggle(id));
        QCOMPARE(columns->visibleIds(), QStringList{"#"});
        // The last visible column cannot be hidden; toggle reports false and nothing changes.
        QVERIFY(!columns->toggle("#"));
        QCOMPARE(columns->visibleIds(), QStringList{"#"});
        // Only "#" is left, at its 40 px.
        QCOMPARE(columns->totalWidth(), 40.0);
        QVERIFY(!columns->toggle("lyrics"));
        QCOMPARE(written.count(), 0);
    }

    // Each row drives the table in a real window and lists the writes in order, ids first and then
    // widths.
    void saveEvents_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("writes");
        const QString ids = "save_table_col_ids=";
        const QString widths = "save_table_col_widths=";
        // Dragging "#" from x 20 to x 330, inside ARTIST's cell, puts it after artist.
        QTest::newRow("header move") << "move"
                                     << QStringList{ids + "title,artist,#,album",
                                                    widths + "title:220.0,artist:150.0,#:40.0,album:140.0"};
        // A press at x 260 catches title's right edge; dragging far left stops title at 30 px.
        QTest::newRow("resize far left") << "resizeLeft"
                                         << QStringList{ids + "#,title,artist,album",
                                                        widths + "#:40.0,title:30.0,artist:150.0,album:140.0"};
        // The same edge dragged to x 895 would add 635 px, giving 855, but title stops at 800.
        QTest::newRow("resize far right") << "resizeRight"
                                          << QStringList{ids + "#,title,artist,album",
                                                         widths + "#:40.0,title:800.0,artist:150.0,album:140.0"};
        // Hiding a column writes nothing until the dialog saves.
        QTest::newRow("toggle, then dismissed") << "toggle" << QStringList{};
        QTest::newRow("toggle, then done") << "toggleDone"
                                           << QStringList{ids + "#,title,album",
                                                          widths + "#:40.0,title:220.0,album:140.0"};
        // Sorting by a header click writes nothing.
        QTest::newRow("sort click") << "sort" << QStringList{};
    }

    void saveEvents() {
        QFETCH(QString, action);
        QFETCH(QStringList, writes);
        ZTableFixture fixture;
        fixture.fill(40);
        QQuickWindow window;
        window.resize(900, 400);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(tableQml, QUrl("inline:table.qml"));
        // An inline component may load asynchronously, so its status is awaited before creating
        // it.
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"fixture", QVariant::fromValue<QObject*>(&fixture)}})));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* columns = root->property("columns").value<ZTableColumns*>();
        QVERIFY(columns);

        QStringList got;
        // Records each write through the store the registry hands out, as key=entries joined by
        // commas, to compare with the row's expected strings.
        connect(ServiceRegistry::get<SettingsStore>(), &SettingsStore::written, this,
                [&got](const QString& key, const QVariant& value) { got << key + "=" + value.toStringList().join(','); });

        // Header cells: # at 0..40, TITLE at 40..260, ARTIST at 260..410.
        const int headerY = 15;
        // A drag whose moves alone must not store anything.
        auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(&window, Qt::LeftButton, {}, from);
            for (int i = 1; i <= 10; ++i)
                QTest::mouseMove(&window, from + (to - from) * i / 10);
            QCOMPARE(got, QStringList{});
            QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
        };
        if (action == "move") {
            drag({20, headerY}, {330, headerY});
        } else if (action == "resizeLeft") {
            drag({260, headerY}, {-600, headerY});
        } else if (action == "resizeRight") {
            drag({260, headerY}, {895, headerY});
        } else if (action == "toggle") {
            QVERIFY(columns->toggle("artist"));
        } else if (action == "toggleDone") {
            QVERIFY(columns->toggle("artist"));
            columns->save();
        } else if (action == "sort") {
            QTest::mouseClick(&window, Qt::LeftButton, {}, {100, headerY});
            QCOMPARE(fixture.model()->sortColumn(), "title");
        }
        // Gives any write queued by the release time to land before comparing.
        QTest::qWait(50);
        QCOMPARE(got, writes);
    }

    // Each click on a column advances its sort: ascending, descending, unsorted, then ascending
    // again.
    void sortCycle_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("sortColumn");
        QTest::newRow("unsorted") << QStringList{} << QStringList{"k0", "k1", "k2", "k3", "k4"} << "";
        QTest::newRow("TITLE: ascending, ties in the caller's order")
            << QStringList{"title"} << QStringList{"k1", "k3", "k0", "k2", "k4"} << "title";
        // Descending gives c, then the "b" pair, then the "a" pair, each pair still k0 before k2
        // and k1 before k3.
        QTest::newRow("TITLE twice: descending, ties still in the caller's order")
            << QStringList{"title", "title"} << QStringList{"k4", "k0", "k2", "k1", "k3"} << "title";
        QTest::newRow("TITLE three times: the caller's order")
            << QStringList{"title", "title", "title"} << QStringList{"k0", "k1", "k2", "k3", "k4"} << "";
        // A click on another column starts it ascending: alpha, Bravo, Charlie, delta, echo,
        // compared without case.
        QTest::newRow("TITLE then ARTIST: ARTIST ascending")
            << QStringList{"title", "artist"} << QStringList{"k2", "k3", "k1", "k0", "k4"} << "artist";
        QTest::newRow("unsorted, then TITLE again ascending")
            << QStringList{"title", "title", "title", "title"} << QStringList{"k1", "k3", "k0", "k2", "k4"} << "title";
        // Compared as numbers: 120 (k0, k2), 100, 90, 75.5.
        QTest::newRow("BPM by number, descending")
            << QStringList{"bpm", "bpm"} << QStringList{"k0", "k2", "k4", "k1", "k3"} << "bpm";
    }

    void sortCycle() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, order);
        QFETCH(QString, sortColumn);
        ZTableFixture fixture;
        fixture.setRows(tiedRows());
        // The rows must be in the model before the clicks, or there would be nothing to sort.
        flush(fixture.model());
        for (const QString& c : clicks)
            fixture.model()->cycleSort(c);
        QCOMPARE(fixture.model()->displayKeys(), order);
        QCOMPARE(fixture.model()->sortColumn(), sortColumn);
        // positionOf must be the inverse of the display order for every key.
        for (int p = 0; p < order.size(); ++p)
            QCOMPARE(fixture.model()->positionOf(order[p]), p);
    }

    // The sort stays in force while the rows change and while the owner
    // switches what they show.
    void sortSurvivesRowChanges() {
        ZTableFixture fixture;
        ZTableModel* model = fixture.model();
        fixture.setRows(tiedRows());
        flush(model);
        model->cycleSort("title");
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        std::vector<ZTableFixture::Row> rows = tiedRows();
        // "Aa" sorts after the "a" pair and "bb" after the "b" pair, so the two new rows land at
        // separate places, positions 2 and 5.
        rows.push_back(ZTableFixture::makeRow("k5", "Aa"));
        rows.insert(rows.begin(), ZTableFixture::makeRow("k6", "bb"));
        fixture.setRows(rows);
        flush(model);
        QCOMPARE(model->displayKeys(), (QStringList{"k1", "k3", "k5", "k0", "k2", "k6", "k4"}));
        QCOMPARE(inserted.count(), 2);
        // New rows under a sort arrive as insertions, one per run of rows, not as a reset.
        QCOMPARE(resets.count(), 0);
        // A wholly new set of keys; the sort on title still applies to it.
        fixture.setRows({ZTableFixture::makeRow("x0", "zed"), ZTableFixture::makeRow("x1", "Alpha"),
                         ZTableFixture::makeRow("x2", "mid")});
        flush(model);
        QCOMPARE(model->displayKeys(), (QStringList{"x1", "x2", "x0"}));
        QCOMPARE(model->sortColumn(), "title");
        // A key no longer in the model has no position.
        QCOMPARE(model->positionOf("k1"), -1);
    }

    // edit is a list of steps separated by "; ": "remove key", "insert index" (a new row n0, n1,
    // ... titled "n"), "reverse", or "title|artist|bpm key=value".
    void ownerUpdates_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("order");
        // Signals seen: resets, removals, insertions, moves, data changes.
        QTest::addColumn<QList<int>>("signalCounts");
        QTest::newRow("value of a shown column") << "title k2=zz" << "" << QStringList{"k0", "k1", "k2", "k3", "k4"}
                                                 << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("three edits in one turn give one update")
            << "title k0=x; artist k1=y; bpm k2=1" << "" << QStringList{"k0", "k1", "k2", "k3", "k4"}
            << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("value outside the sort column") << "artist k2=zz" << "title"
                                                       << QStringList{"k1", "k3", "k0", "k2", "k4"}
                                                       << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("sort value that keeps the order") << "title k4=cc" << "title"
                                                         << QStringList{"k1", "k3", "k0", "k2", "k4"}
                                                         << QList<int>{0, 0, 0, 0, 1};
        // "0" sorts before "a": k4 moves from last to first, one move plus the change to its data.
        QTest::newRow("sort value that moves a row") << "title k4=0" << "title"
                                                     << QStringList{"k4", "k1", "k3", "k0", "k2"}
                                                     << QList<int>{0, 0, 0, 1, 1};
        // Unsorted, k1 and k4 stand at positions 1 and 4, apart, so each needs its own removal.
        QTest::newRow("two rows apart removed") << "remove k1; remove k4" << ""
                                                << QStringList{"k0", "k2", "k3"} << QList<int>{0, 2, 0, 0, 0};
        // Under the title sort k0 and k2 are at positions 2 and 3, next to each other, so one
        // removal covers both.
        QTest::newRow("adjacent rows removed while sorted") << "remove k0; remove k2" << "title"
                                                            << QStringList{"k1", "k3", "k4"} << QList<int>{0, 1, 0, 0, 0};
        QTest::newRow("rows inserted in two places") << "insert 1; insert 4" << ""
                                                     << QStringList{"k0", "n0", "k1", "k2", "n1", "k3", "k4"}
                                                     << QList<int>{0, 0, 2, 0, 0};
        QTest::newRow("two sort values that move rows both ways") << "title k4=0; title k1=zz" << "title"
                                                                  << QStringList{"k4", "k3", "k0", "k2", "k1"}
                                                                  << QList<int>{0, 0, 0, 2, 1};
        // k4's "B" ties with k0 and k2, but k4 comes after both in the owner's list, so it stays
        // last and nothing moves.
        QTest::newRow("a tie placed by the caller's order") << "title k4=B" << "title"
                                                            << QStringList{"k1", "k3", "k0", "k2", "k4"}
                                                            << QList<int>{0, 0, 0, 0, 1};
        // The same keys reordered are signalled by a reset.
        QTest::newRow("same keys in another order") << "reverse" << ""
                                                    << QStringList{"k4", "k3", "k2", "k1", "k0"}
                                                    << QList<int>{1, 0, 0, 0, 0};
        QTest::newRow("one removed and one inserted") << "remove k2; insert 0" << ""
                                                      << QStringList{"n0", "k0", "k1", "k3", "k4"}
                                                      << QList<int>{1, 0, 0, 0, 0};
    }

    void ownerUpdates() {
        QFETCH(QString, edit);
        QFETCH(QString, sort);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, signalCounts);
        ZTableFixture fixture;
        ZTableModel* model = fixture.model();
        std::vector<ZTableFixture::Row> rows = tiedRows();
        fixture.setRows(rows);
        flush(model);
        if (!sort.isEmpty())
            model->cycleSort(sort);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        int fresh = 0;
        // Every step hands the whole list to the fixture, so several updates are queued within one
        // turn.
        for (const QString& step : edit.split("; ")) {
            const QStringList words = step.split(' ');
            if (words[0] == "remove") {
                std::erase_if(rows, [&](const ZTableFixture::Row& r) { return r.key == words[1]; });
            } else if (words[0] == "insert") {
                // The index is in the owner's list, before any sort; fresh numbers the new keys
                // n0, n1 in order.
                rows.insert(rows.begin() + words[1].toInt(), ZTableFixture::makeRow(QStringLiteral("n%1").arg(fresh++), "n"));
            } else if (words[0] == "reverse") {
                std::reverse(rows.begin(), rows.end());
            } else {
                const QStringList kv = words[1].split('=');
                const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key == kv[0]; });
                ZTableFixture::Row& r = *it;
                if (words[0] == "title")
                    r = ZTableFixture::makeRow(r.key, kv[1], r.artist, r.album, r.year, r.bpm);
                else if (words[0] == "artist")
                    r = ZTableFixture::makeRow(r.key, r.title, kv[1], r.album, r.year, r.bpm);
                else
                    r.bpm = kv[1].toDouble();
            }
            fixture.setRows(rows);
        }
        QCOMPARE(changed.count() + resets.count() + removed.count() + inserted.count() + moved.count(), 0); // not before the turn ends
        // All queued steps are applied here at once, which is why several edits give a single
        // update.
        flush(model);
        QCOMPARE(model->displayKeys(), order);
        QCOMPARE((QList<int>{int(resets.count()), int(removed.count()), int(inserted.count()), int(moved.count()),
                             int(changed.count())}),
                 signalCounts);
        QCOMPARE(model->count(), order.size());
        for (int p = 0; p < order.size(); ++p) {
            QCOMPARE(model->positionOf(order[p]), p);
            // KeyRole must agree with displayKeys at every position.
            QCOMPARE(model->data(model->index(p), ZTableModel::KeyRole).toString(), order[p]);
        }
    }

    // A search drops many scattered rows and a cleared search brings them
    // back: a view that follows the row signals, reading each new row as it
    // arrives, ends with the model's order, which is the sort of the rows
    // now present (ties in the owner's order).
    // The owner may instead say which rows it kept (sourceFiltered): the
    // same rows and signals must follow at once, without the turn's update.
    void scatteredRunsReachTheView_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("keepEvery");
        QTest::addColumn<bool>("told");
        QTest::newRow("unsorted, every third kept") << QString() << 3 << false;
        QTest::newRow("by title, every other kept") << QStringLiteral("title") << 2 << false;
        QTest::newRow("by title descending, every fifth kept") << QStringLiteral("title desc") << 5 << false;
        QTest::newRow("told: unsorted, every third kept") << QString() << 3 << true;
        QTest::newRow("told: by title, every other kept") << QStringLiteral("title") << 2 << true;
        QTest::newRow("told: by title descending, every fifth kept") << QStringLiteral("title desc") << 5 << true;
    }
    void scatteredRunsReachTheView() {
        QFETCH(QString, sort);
        QFETCH(int, keepEvery);
        QFETCH(bool, told);
        ZTableFixture fixture;
        ZTableModel* model = fixture.model();
        std::vector<ZTableFixture::Row> all;
        // (i * 7) % 13 gives only 13 titles for 60 rows, so many rows tie and the owner's order
        // decides among them.
        for (int i = 0; i < 60; ++i) // titles repeat, so ties matter
            all.push_back(ZTableFixture::makeRow(QStringLiteral("k%1").arg(i), QStringLiteral("t%1").arg((i * 7) % 13)));
        fixture.setRows(all);
        flush(model);
        if (!sort.isEmpty()) {
            model->cycleSort(QStringLiteral("title"));
            if (sort.endsWith("desc"))
                model->cycleSort(QStringLiteral("title"));
        }
        // The reference order: a stable sort on lower-cased titles keeps ties in the given order,
        // and the descending comparison swaps its arguments instead of reversing, so ties stay in
        // that order there too.
        const auto expectedOrder = [&](const std::vector<ZTableFixture::Row>& rows) {
            std::vector<ZTableFixture::Row> sorted = rows;
            if (!sort.isEmpty())
                std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                    return sort.endsWith("desc") ? b.title.toLower() < a.title.toLower()
                                                 : a.title.toLower() < b.title.toLower();
                });
            QStringList keys;
            for (const auto& r : sorted)
                keys << r.key;
            return keys;
        };
        QCOMPARE(model->displayKeys(), expectedOrder(all));

        QStringList view = model->displayKeys();
        // Mirrors a view: each removal and insertion is applied to a plain list, reading each new
        // key as it arrives, and the model's count must match the list at every signal.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex&, int first, int last) {
            view.erase(view.begin() + first, view.begin() + last + 1);
            QCOMPARE(model->count(), view.size());
        });
        connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
            for (int p = first; p <= last; ++p)
                view.insert(p, model->data(model->index(p), ZTableModel::KeyRole).toString());
            QCOMPARE(model->count(), view.size());
        });
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        std::vector<ZTableFixture::Row> kept;
        std::vector<int> keptAt;
        // Keeps rows 0, k, 2k, ...; keptAt holds their indices in all.
        for (size_t i = 0; i < all.size(); ++i)
            if (i % size_t(keepEvery) == 0) {
                kept.push_back(all[i]);
                keptAt.push_back(int(i));
            }
        if (told) {
            // Told which source rows stay, the model updates at once, without a flush.
            fixture.keepRows(keptAt);
        } else {
            fixture.setRows(kept);
            flush(model);
        }
        QCOMPARE(model->displayKeys(), expectedOrder(kept));
        QCOMPARE(view, model->displayKeys());
        for (int p = 0; p < model->count(); ++p) {
            QCOMPARE(model->positionOf(model->keyAt(p)), p);
            // sourceRow is the row's index in kept; times keepEvery it is the index in all, e.g.
            // every third kept and source row 4 gives all[12].
            QCOMPARE(model->titleAt(p), all[size_t(keepEvery) * size_t(model->sourceRow(p))].title);
        }
        if (told) {
            // Kept again in a second step, from the rows of the first.
            std::vector<int> half;
            std::vector<ZTableFixture::Row> fewer;
            for (size_t i = 0; i < kept.size(); i += 2) {
                half.push_back(int(i));
                fewer.push_back(kept[i]);
            }
            fixture.keepRows(half);
            QCOMPARE(model->displayKeys(), expectedOrder(fewer));
            QCOMPARE(view, model->displayKeys());
            // Wider again, but not all: the rows of the first step.
            fixture.setRows(kept);
            flush(model);
            QCOMPARE(model->displayKeys(), expectedOrder(kept));
            QCOMPARE(view, model->displayKeys());
            // A row not shown meanwhile got a title that sorts it first: it
            // must not come back at its old place.
            all[1] = ZTableFixture::makeRow(all[1].key, QStringLiteral("a0"));
        }

        fixture.setRows(all);
        flush(model);
        QCOMPARE(model->displayKeys(), expectedOrder(all));
        QCOMPARE(view, model->displayKeys());
        // Every step reached the view as removals and insertions only.
        QCOMPARE(resets.count(), 0);
        for (int p = 0; p < model->count(); ++p)
            QCOMPARE(model->positionOf(model->keyAt(p)), p);
    }

    // The cells role follows the visible columns and the display position.
    void cellsFollowColumns() {
        SettingsStore store;
        // A key of its own, so this table shares no stored layout with the library's.
        auto columns = makeColumns(&store, "cells_table");
        ZTableFixture fixture;
        fixture.setRows(tiedRows());
        ZTableModel* model = fixture.model();
        flush(model);
        model->setColumns(columns.get());
        model->cycleSort("title");
        // Sorted by title, row 0 is k1 with "a" and "Charlie"; "#" shows its display position plus
        // one, here 1.
        QCOMPARE(model->data(model->index(0), ZTableModel::CellsRole).toStringList().mid(0, 3),
                 (QStringList{"1", "a", "Charlie"}));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // "#" moves behind title and artist, and the model signals one data change for the new
        // cells.
        columns->move(0, 2);
        QCOMPARE(changed.count(), 1);
        // Row 4 is k4: its title, its artist, then "#" as 5, its display position plus one.
        QCOMPARE(model->data(model->index(4), ZTableModel::CellsRole).toStringList().mid(0, 3),
                 (QStringList{"c", "echo", "5"}));
    }
};

QTEST_MAIN(TestZTable)
#include "test_ztable.moc"
