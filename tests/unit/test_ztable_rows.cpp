/*
 * Qt Test cases that drive a ZTableSelection bound to a ZTableFixture's model, and the static
 * helpers of ZTableRowOps. Tests that need rows call makeRows first, which builds a new fixture
 * and a new selection. Data-driven tests pair a _data function that lists the cases with a test
 * that fetches their columns. Selection is driven by space-separated scripts that step() reads,
 * and row positions are written as numbers that key and keyList turn into "k<n>" strings. Menu
 * tests flatten each entry to a short string so that a whole menu can be compared as one
 * QStringList.
 */
#include "widgets/ui/ztable/ztable_model.h"
#include "widgets/ui/ztable/ztable_row_ops.h"
#include "widgets/ui/ztable/ztable_selection.h"
#include "ztable_fixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Maps a row position to its key, e.g. 3 -> "k3". selectionScript treats model row p as holding
// key(p), so the fixture's rows are expected to use the same naming.
QString key(int position) { return "k" + QString::number(position); }

// "3,4,5" -> k3, k4, k5; "" -> none.
QStringList keyList(const QString& positions) {
    QStringList out;
    // SkipEmptyParts is what makes "" give an empty list, which the cases with no selection and no
    // change compare against. Positions are not checked against the rows, so "9,6" gives k9, k6
    // even for six rows.
    for (const QString& p : positions.split(',', Qt::SkipEmptyParts))
        out << key(p.toInt());
    return out;
}

// Flattens menu entries so that whole menus compare as string lists.
QStringList labels(const QVariantList& entries) {
    QStringList out;
    for (const QVariant& e : entries) {
        const QVariantMap m = e.toMap();
        // A divider becomes "-" whatever its other fields hold. Any other entry becomes
        // value=label, with "!" appended when danger is set, e.g. {value: delete, label: Remove
        // from Library, danger: true} -> "delete=Remove from Library!".
        out << (m.value("divider").toBool() ? QString("-") : m.value("value").toString() + "=" + m.value("label").toString() + (m.value("danger").toBool() ? "!" : ""));
    }
    return out;
}

} // namespace

class TestZTableRows : public QObject {
    Q_OBJECT

    std::unique_ptr<ZTableFixture> _fixture;
    // Replaced by each makeRows call, so every test starts with an empty selection and no anchor.
    std::unique_ptr<ZTableSelection> _selection;

    void makeRows(int n) {
        _fixture = std::make_unique<ZTableFixture>();
        _fixture->fill(n);
        // QTRY_COMPARE processes events until the count matches or the timeout fails the test, so
        // rows that fill delivers later are waited for. The selection is bound only after they
        // have arrived.
        QTRY_COMPARE(_fixture->model()->count(), n);
        _selection = std::make_unique<ZTableSelection>();
        _selection->setRows(_fixture->model());
    }

    // One step of a script: "3" press, "S3" Shift, "C3" Control, "M3" Meta,
    // "D3" double click, "R3" secondary click, "B" below the last row.
    void step(const QString& s) {
        // A click below the last row. The scripts expect it to empty the selection but keep the
        // anchor.
        if (s == "B") {
            _selection->clear();
            return;
        }
        // A bare number is a plain press, so "3" and "P3" act the same.
        const QChar kind = s[0].isDigit() ? QChar('P') : s[0];
        // Strips the one-letter prefix, e.g. "S7" -> "7" -> k7, while "3" is read whole.
        const QString k = key(s.mid(s[0].isDigit() ? 0 : 1).toInt());
        switch (kind.toLatin1()) {
        case 'P': _selection->press(k, Qt::NoModifier); break;
        case 'S': _selection->press(k, Qt::ShiftModifier); break;
        case 'C': _selection->press(k, Qt::ControlModifier); break;
        case 'M': _selection->press(k, Qt::MetaModifier); break;
        case 'D': _selection->selectOnly(k); break;
        // The return value is ignored here; secondaryClickChoosesMenu checks it.
        case 'R': _selection->secondaryClick(k); break;
        // QFAIL returns from step only, and the calling loop goes on to its next step.
        default: QFAIL("unknown step");
        }
    }

private slots:
    // selected lists positions in the exact order selectedKeys must return them, and anchor is the
    // expected anchor key.
    void selectionScript_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("plain press") << "3" << "3" << "k3";
        QTest::newRow("shift extends from the anchor") << "3 S7" << "3,4,5,6,7" << "k3";
        // The keys added by a Shift press before the anchor are expected after those already
        // selected (3..7, then 1,2), not in sorted order.
        QTest::newRow("shift before the anchor adds") << "3 S7 S1" << "3,4,5,6,7,1,2" << "k3";
        QTest::newRow("shift without anchor is a plain press") << "S4" << "4" << "k4";
        QTest::newRow("control removes, anchor stays") << "3 S5 C4" << "3,5" << "k3";
        // Trace: 3 gives k3 with anchor k3; C5 adds k5 and moves the anchor to k5; C3 removes k3
        // and keeps the anchor; S1 then keeps k5 and adds k1..k4 in ascending order.
        QTest::newRow("control removed then shift from old anchor") << "3 C5 C3 S1" << "5,1,2,3,4" << "k5";
        QTest::newRow("control adds and anchors") << "2 C6" << "2,6" << "k6";
        // M2 removes k2 and leaves the anchor at k6, matching the Control removal rule in the row
        // above.
        QTest::newRow("meta acts as control") << "2 M6 M2" << "6" << "k6";
        QTest::newRow("press on selected keeps the multi-selection") << "2 C4 C6 4" << "2,4,6" << "k6";
        QTest::newRow("press on unselected replaces") << "2 C4 7" << "7" << "k7";
        QTest::newRow("below the last row empties, anchor kept") << "3 S5 B" << "" << "k3";
        QTest::newRow("shift after below-click extends from anchor") << "3 B S5" << "3,4,5" << "k3";
        QTest::newRow("double click selects alone") << "2 C4 D6" << "6" << "k6";
        // The secondary-click rows decide between keeping a multi-selection and selecting only the
        // clicked key.
        QTest::newRow("secondary on a selected key of several keeps all") << "2 C4 R4" << "2,4" << "k4";
        QTest::newRow("secondary on an unselected key selects it alone") << "2 C4 R8" << "8" << "k8";
        QTest::newRow("secondary on the only selected key keeps it") << "2 R2" << "2" << "k2";
    }

    // The script is split on ' ' without SkipEmptyParts, so every script in the table must be
    // non-empty.
    void selectionScript() {
        QFETCH(QString, script);
        QFETCH(QString, selected);
        QFETCH(QString, anchor);
        makeRows(10);
        for (const QString& s : script.split(' '))
            step(s);
        QCOMPARE(_selection->selectedKeys(), keyList(selected));
        QCOMPARE(_selection->anchorKey(), anchor);
        // Checks every row's SelectedRole against the expected keys, so the selection must also
        // push its state into the model.
        for (int p = 0; p < 10; ++p)
            QCOMPARE(_fixture->model()->data(_fixture->model()->index(p), ZTableModel::SelectedRole).toBool(),
                     keyList(selected).contains(key(p)));
    }

    // secondaryClick is expected to return true only while the clicked key is one of several
    // selected keys. The first k5 click leaves k5 selected alone, so the repeated click returns
    // false as well.
    void secondaryClickChoosesMenu() {
        makeRows(10);
        _selection->press(key(2), Qt::NoModifier);
        _selection->press(key(4), Qt::ControlModifier);
        QVERIFY(_selection->secondaryClick(key(2)));
        QVERIFY(!_selection->secondaryClick(key(5)));
        QVERIFY(!_selection->secondaryClick(key(5)));
    }

    void shiftWithHiddenAnchorChangesNothing() {
        makeRows(10);
        _selection->press(key(3), Qt::NoModifier);
        // Removes the anchor's row from the model, and QTRY_COMPARE waits for the count to drop to
        // 9.
        _fixture->removeKey(key(3));
        QTRY_COMPARE(_fixture->model()->count(), 9);
        _selection->press(key(6), Qt::ShiftModifier);
        // The Shift press changes nothing, and k3 stays selected even though its row is gone.
        QCOMPARE(_selection->selectedKeys(), keyList("3"));
    }

    // Each change reaches the rows as one dataChanged over the changed range.
    void oneDataChangedPerChange() {
        makeRows(10);
        QSignalSpy spy(_fixture->model(), &QAbstractItemModel::dataChanged);
        _selection->press(key(3), Qt::NoModifier);
        _selection->press(key(7), Qt::ShiftModifier);
        // Press k3 emits one signal, and the Shift press to k7 emits the second.
        QCOMPARE(spy.count(), 2);
        // The second range covers rows 4..7, the newly selected rows only; row 3 was already
        // selected. Argument 0 is topLeft and argument 1 is bottomRight.
        QCOMPARE(spy[1][0].toModelIndex().row(), 4);
        QCOMPARE(spy[1][1].toModelIndex().row(), 7);
        _selection->press(key(5), Qt::NoModifier); // already selected: nothing
        QCOMPARE(spy.count(), 2);
        _selection->press(key(1), Qt::NoModifier);
        QCOMPARE(spy.count(), 3);
        // Pressing k1 deselects rows 3..7 and selects row 1. This is reported as one range, 1..7,
        // which also spans the unchanged row 2.
        QCOMPARE(spy[2][0].toModelIndex().row(), 1);
        QCOMPARE(spy[2][1].toModelIndex().row(), 7);
    }

    void keys_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("before"); // a script as above, "" for none
        QTest::addColumn<int>("key");
        // handleKey returns an int, so each expected ZTableSelection result is stored as an int.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("anchor");
        using S = ZTableSelection;
        // With no rows even Down is Unhandled, and no anchor is set.
        QTest::newRow("no rows") << 0 << "" << int(Qt::Key_Down) << int(S::Unhandled) << "" << "";
        QTest::newRow("down without anchor selects 0") << 5 << "" << int(Qt::Key_Down) << int(S::Moved) << "0" << "k0";
        // "1 C3" leaves the anchor at k3, and Down then selects k4 alone.
        QTest::newRow("down moves") << 5 << "1 C3" << int(Qt::Key_Down) << int(S::Moved) << "4" << "k4";
        QTest::newRow("down on last reselects last") << 5 << "4" << int(Qt::Key_Down) << int(S::Moved) << "4" << "k4";
        QTest::newRow("up moves") << 5 << "3" << int(Qt::Key_Up) << int(S::Moved) << "2" << "k2";
        // Up on the first row keeps the selection and returns FocusSearch.
        QTest::newRow("up on 0 hands focus to search") << 5 << "0" << int(Qt::Key_Up) << int(S::FocusSearch) << "0" << "k0";
        QTest::newRow("up without anchor hands focus to search") << 5 << "" << int(Qt::Key_Up) << int(S::FocusSearch) << "" << "";
        // C2 removes k2 but the anchor stays k4, so Enter activates k4.
        QTest::newRow("enter activates the anchor") << 5 << "2 C4 C2" << int(Qt::Key_Return) << int(S::Activate) << "4" << "k4";
        QTest::newRow("keypad enter") << 5 << "2" << int(Qt::Key_Enter) << int(S::Activate) << "2" << "k2";
        QTest::newRow("enter without anchor is consumed") << 5 << "" << int(Qt::Key_Return) << int(S::Consumed) << "" << "";
        QTest::newRow("unlisted key") << 5 << "2" << int(Qt::Key_Left) << int(S::Unhandled) << "2" << "k2";
        QTest::newRow("letter key") << 5 << "2" << int(Qt::Key_A) << int(S::Unhandled) << "2" << "k2";
    }

    void keys() {
        QFETCH(int, rows);
        QFETCH(QString, before);
        // This int shadows the key() helper inside this test, so key() cannot be called here.
        QFETCH(int, key);
        QFETCH(int, result);
        QFETCH(QString, selected);
        QFETCH(QString, anchor);
        makeRows(rows);
        // SkipEmptyParts turns the empty script into no steps; without it step("") would index an
        // empty string.
        for (const QString& s : before.split(' ', Qt::SkipEmptyParts))
            step(s);
        QCOMPARE(_selection->handleKey(key), result);
        QCOMPARE(_selection->selectedKeys(), ::keyList(selected));
        QCOMPARE(_selection->anchorKey(), anchor);
    }

    // Down from an anchor that was filtered out starts at the first row.
    void downWithHiddenAnchorStartsAtTop() {
        makeRows(5);
        _selection->press(key(3), Qt::NoModifier);
        _fixture->removeKey(key(3));
        QTRY_COMPARE(_fixture->model()->count(), 4);
        QCOMPARE(_selection->handleKey(Qt::Key_Down), int(ZTableSelection::Moved));
        // After k3 is removed, the first row still holds k0.
        QCOMPARE(_selection->anchorKey(), key(0));
    }

    void resetClearsAnchor() {
        makeRows(5);
        _selection->press(key(3), Qt::NoModifier);
        // Unlike clear(), which the "B" step uses and which keeps the anchor, reset empties both
        // the selection and the anchor.
        _selection->reset();
        QVERIFY(_selection->selectedKeys().isEmpty());
        QVERIFY(_selection->anchorKey().isEmpty());
    }

    void dropOrder_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("position");
        // position is an index into the displayed keys, so 4 means k5; above chooses the upper
        // half of that row.
        QTest::addColumn<bool>("above");
        QTest::addColumn<QString>("expected"); // "" = no change
        // Display keys are k1..k6.
        QTest::newRow("1,2 on the lower half of 5") << "1,2" << 4 << false << "3,4,5,1,2,6";
        QTest::newRow("1,2 on the upper half of 5") << "1,2" << 4 << true << "3,4,1,2,5,6";
        // A drop onto a row that is part of the payload is expected to give an empty list, meaning
        // no change.
        QTest::newRow("1,2 on 2 (among moved)") << "1,2" << 1 << false << "";
        // The payload keeps its own order, 5 then 1, and is placed above k3, the row at position
        // 2.
        QTest::newRow("payload order kept") << "5,1" << 2 << true << "2,5,1,3,4,6";
        // Keys that are not displayed (k9) are left out, and the rest of the payload still moves.
        QTest::newRow("partly displayed payload") << "9,6" << 0 << true << "6,1,2,3,4,5";
        QTest::newRow("payload not displayed") << "8,9" << 0 << true << "";
        QTest::newRow("lower half of the last row") << "1" << 5 << false << "2,3,4,5,6,1";
        QTest::newRow("upper half of the first row") << "6" << 0 << true << "6,1,2,3,4,5";
        // A position equal to the row count, or a negative one, is out of range, and no change is
        // expected.
        QTest::newRow("position beyond the rows") << "1" << 6 << true << "";
        QTest::newRow("negative position") << "1" << -1 << true << "";
    }

    void dropOrder() {
        QFETCH(QString, payload);
        QFETCH(int, position);
        QFETCH(bool, above);
        QFETCH(QString, expected);
        QCOMPARE(ZTableRowOps::dropOrder(keyList(payload), position, above, keyList("1,2,3,4,5,6")), keyList(expected));
        // Only the "8,9" payload, with no displayed key, is expected to be refused. Payloads that
        // leave the order unchanged are still accepted.
        QCOMPARE(ZTableRowOps::acceptsPayload(keyList(payload), keyList("1,2,3,4,5,6")),
                 payload != "8,9");
    }

    void dragPayload_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("chip");
        // The chip shows "N items" for a payload of several keys, and otherwise the title passed
        // in.
        QTest::newRow("row of a multi-selection drags all, in selection order") << "4" << "6,2,4" << "6,2,4" << "3 items";
        QTest::newRow("row outside the selection drags itself") << "5" << "6,2,4" << "5" << "Title 5";
        QTest::newRow("only selected row") << "4" << "4" << "4" << "Title 4";
        QTest::newRow("nothing selected") << "1" << "" << "1" << "Title 1";
    }

    void dragPayload() {
        QFETCH(QString, row);
        QFETCH(QString, selected);
        QFETCH(QString, payload);
        QFETCH(QString, chip);
        // Here the key() helper is callable, since row is a column name and not an int.
        const QStringList p = ZTableRowOps::dragPayload(key(row.toInt()), keyList(selected));
        QCOMPARE(p, keyList(payload));
        QCOMPARE(ZTableRowOps::chipText(p, "Title " + row), chip);
    }

    void rowMenu_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("favorite");
        // Sets every field of Callbacks to the same value, so each case has either all optional
        // entries or none.
        QTest::addColumn<bool>("all"); // every optional callback given
        QTest::addColumn<QStringList>("entries");
        // Built with fromUtf8 because the label contains a non-ASCII dash.
        const QString analyzeKey = QString::fromUtf8("calc_key=Analyze Key — Camelot");
        QTest::newRow("local, every callback") << "/m/a.flac" << false << true
            << QStringList{"play=Play", "add_queue=Add to Queue", "play_next=Play Next", "-",
                           "favorite=Add to Favorites", "-", "add_playlist=Add to Playlist",
                           "new_playlist=Add to New Playlist", "-", "calc_bpm=Analyze BPM", analyzeKey,
                           "edit_meta=Edit Metadata", "-", "remove_list=Remove from this Playlist!", "-",
                           "explore=Show in Explorer", "copy_key=Copy Path", "copy_name=Copy Name", "-",
                           "delete=Remove from Library!"};
        // Without callbacks the analysis group and the playlist-removal entry disappear together
        // with their dividers, and the favourite label switches to Remove because favorite is
        // true.
        QTest::newRow("local favourite, no optional callbacks") << "/m/a.flac" << true << false
            << QStringList{"play=Play", "add_queue=Add to Queue", "play_next=Play Next", "-",
                           "favorite=Remove from Favorites", "-", "add_playlist=Add to Playlist",
                           "new_playlist=Add to New Playlist", "-", "explore=Show in Explorer",
                           "copy_key=Copy Path", "copy_name=Copy Name", "-", "delete=Remove from Library!"};
        // A URL key swaps the analysis entries for the artwork entries, which follow the playlist
        // entries without a divider, and replaces explore and Copy Path with follow_url and Copy
        // URL.
        QTest::newRow("stream, every callback") << "https://example.com/s" << false << true
            << QStringList{"play=Play", "add_queue=Add to Queue", "play_next=Play Next", "-",
                           "favorite=Add to Favorites", "-", "add_playlist=Add to Playlist",
                           "new_playlist=Add to New Playlist", "fetch_art=Fetch Artwork",
                           "replace_art=Replace Artwork", "-", "remove_list=Remove from this Playlist!", "-",
                           "follow_url=Follow URL", "copy_key=Copy URL", "copy_name=Copy Name", "-",
                           "delete=Remove from Library!"};
    }

    void rowMenu() {
        QFETCH(QString, key);
        QFETCH(bool, favorite);
        QFETCH(bool, all);
        QFETCH(QStringList, entries);
        const ZTableRowOps::Callbacks given{all, all, all, all};
        QCOMPARE(labels(ZTableRowOps::rowMenu(key, favorite, given)), entries);
    }

    void rowMenuIcons() {
        // The icon list must hold exactly one icon per non-divider entry, 14 for this local menu.
        // Icons are compared only by file name, via section('/', -1).
        const QVariantList entries = ZTableRowOps::rowMenu("/m/a.flac", false, {true, true, true, true});
        QStringList icons;
        for (const QVariant& e : entries)
            if (!e.toMap().value("divider").toBool())
                icons << e.toMap().value("icon").toString().section('/', -1);
        QCOMPARE(icons, (QStringList{"play_arrow.svg", "queue_music.svg", "skip_next.svg", "favorite.svg",
                                     "playlist_add.svg", "add_box.svg", "speed.svg", "vpn_key.svg",
                                     "drive_file_rename.svg", "playlist_remove.svg", "folder_open.svg",
                                     "content_copy.svg", "text_fields.svg", "delete.svg"}));
    }

    // Only the analysis callbacks given: the divider shows with them alone.
    void rowMenuPartialCallbacks() {
        // With only the first flag set, calc_bpm is expected to stand alone between two dividers,
        // while calc_key, edit_meta and remove_list are absent.
        const QStringList entries = labels(ZTableRowOps::rowMenu("/m/a.flac", false, {true, false, false, false}));
        // indexOf returns qsizetype in Qt 6, hence the cast.
        const int at = int(entries.indexOf("calc_bpm=Analyze BPM"));
        QVERIFY(at > 0);
        QCOMPARE(entries[at - 1], QString("-"));
        QCOMPARE(entries[at + 1], QString("-"));
        QVERIFY(!entries.join(' ').contains("calc_key"));
        QVERIFY(!entries.join(' ').contains("edit_meta"));
        QVERIFY(!entries.join(' ').contains("remove_list"));
    }

    void multiMenu_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("favorites");
        // favorites and others are counts. Labels use favorites for the Remove entry and others
        // for the Add entry, and each entry is omitted when its count is 0.
        QTest::addColumn<int>("others");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("entries");
        const QString analyzeKey = QString::fromUtf8("calc_key=Analyze Key — Camelot (5)");
        QTest::newRow("3 favourites and 2 others, local") << "/a /b /c /d /e" << 3 << 2 << true
            << QStringList{"add_queue=Add 5 to Queue", "play_next=Play Next", "-", "add_fav=Add 2 to Favorites",
                           "remove_fav=Remove 3 from Favorites", "-", "add_playlist=Add 5 to Playlist",
                           "new_playlist=Add 5 to New Playlist", "-", "calc_bpm=Analyze BPM (5)", analyzeKey,
                           "edit_meta=Edit Metadata (5)", "-", "remove_list=Remove 5 from this Playlist!", "-",
                           "delete=Remove 5 from Library!"};
        // A mix of local and stream keys gets neither analysis nor artwork entries, even with
        // every callback.
        QTest::newRow("mixed stream and local") << "/a http://s/1" << 0 << 2 << true
            << QStringList{"add_queue=Add 2 to Queue", "play_next=Play Next", "-", "add_fav=Add 2 to Favorites",
                           "-", "add_playlist=Add 2 to Playlist", "new_playlist=Add 2 to New Playlist", "-",
                           "remove_list=Remove 2 from this Playlist!", "-", "delete=Remove 2 from Library!"};
        QTest::newRow("all streams, no optional callbacks") << "http://s/1 https://s/2" << 2 << 0 << false
            << QStringList{"add_queue=Add 2 to Queue", "play_next=Play Next", "-",
                           "remove_fav=Remove 2 from Favorites", "-", "add_playlist=Add 2 to Playlist",
                           "new_playlist=Add 2 to New Playlist", "fetch_art=Fetch Artwork (2)",
                           "replace_art=Replace Artwork (2)", "-", "delete=Remove 2 from Library!"};
        // With both counts at 0 the favourite entries and their divider are dropped.
        QTest::newRow("keys without rows: no favourite entries") << "/a /b" << 0 << 0 << false
            << QStringList{"add_queue=Add 2 to Queue", "play_next=Play Next", "-", "add_playlist=Add 2 to Playlist",
                           "new_playlist=Add 2 to New Playlist", "-", "delete=Remove 2 from Library!"};
    }

    void multiMenu() {
        QFETCH(QString, keys);
        QFETCH(int, favorites);
        QFETCH(int, others);
        QFETCH(bool, all);
        QFETCH(QStringList, entries);
        const ZTableRowOps::Callbacks given{all, all, all, all};
        // The keys column is split into the key list, whose length supplies the counts shown in
        // labels such as "Add 5 to Queue".
        QCOMPARE(labels(ZTableRowOps::multiMenu(keys.split(' '), favorites, others, given)), entries);
    }
};

// Runs the tests under a QCoreApplication, so no GUI objects are created.
QTEST_GUILESS_MAIN(TestZTableRows)
#include "test_ztable_rows.moc"
