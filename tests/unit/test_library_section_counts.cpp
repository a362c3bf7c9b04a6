/*
 * Checks LibrarySectionCounts, the per-section totals (audio, video, stream links, favourites)
 * that are kept up to date from change announcements instead of being recounted. Each test row
 * starts from a library written as short strings and applies a script of edits. Each edit returns
 * both the new track list and the LibraryChange that announces it. After every edit, the kept
 * counts are fed that announcement through follow(), with a path-to-position lookup, and must
 * equal a fresh recount() of the same list. The row also fixes how many extra full passes the kept
 * counts may take: none for announcements that fit, one when an announcement contradicts the list,
 * and one per whole-list reset.
 */
#include "modules/main/library/library_section_counts.h"

#include <QHash>
#include <QTest>

#include <functional>

namespace {

// A library written as "path" entries with suffixes: "*" a favourite, "!" a
// video. Paths starting "http://" or "https://" are stream links.
QList<Track> libraryOf(const QStringList& entries) {
    // Ids count up from 1 in entry order, so every library built here starts at id 1 again.
    QList<Track> out;
    qint64 id = 0;
    for (QString e : entries) {
        Track t;
        t.id = ++id;
        t.isFavorite = e.contains('*');
        t.isVideo = e.contains('!');
        e.remove('*').remove('!');
        t.path = e;
        out << t;
    }
    return out;
}

// Maps each path to its position in the given list, or to -1 for a path it lacks. It is held in a
// shared_ptr so the returned function can be copied cheaply. A repeated path maps to its last
// position, so "/a.mp3", "/a.mp3" gives 1.
LibrarySectionCounts::IndexOf indexIn(const QList<Track>& tracks) {
    auto byPath = std::make_shared<QHash<QString, qsizetype>>();
    for (qsizetype i = 0; i < tracks.size(); ++i)
        byPath->insert(tracks[i].path, i);
    return [byPath](const QString& p) { return byPath->value(p, -1); };
}

// Linear search for the first row with the path, or -1. The edit helpers index the list with this
// result directly, so they are only given paths present in the list.
qsizetype at(const QList<Track>& tracks, const QString& path) {
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (tracks[i].path == path)
            return i;
    return -1;
}

// One edit of the library: the list after it and how it is announced.
struct Edit {
    QList<Track> after;
    LibraryChange change;
};
using EditFn = std::function<Edit(QList<Track>)>;

// Toggles each listed row and announces all of them as one change, so a single announcement can
// carry flips in both directions.
EditFn flipFavorites(QStringList paths) {
    return [paths](QList<Track> l) {
        for (const QString& p : paths)
            l[at(l, p)].isFavorite = !l[at(l, p)].isFavorite;
        return Edit{l, LibraryChange::changed(paths)};
    };
}
// Toggles the video flag and announces the row as changed. This moves the row between the audio
// and video sections without touching its favourite flag.
EditFn flipVideo(QString path) {
    return [path](QList<Track> l) {
        l[at(l, path)].isVideo = !l[at(l, path)].isVideo;
        return Edit{l, LibraryChange::changed({path})};
    };
}
EditFn touch(QStringList paths) { // a play count or a title: no section changes
    return [paths](QList<Track> l) {
        for (const QString& p : paths)
            l[at(l, p)].playCount += 1;
        return Edit{l, LibraryChange::changed(paths)};
    };
}
// Drops every row whose path is listed, wherever it stands, and announces exactly those paths as
// removed.
EditFn removeRows(QStringList paths) {
    return [paths](QList<Track> l) {
        l.removeIf([&](const Track& t) { return paths.contains(t.path); });
        return Edit{l, LibraryChange::removed(paths)};
    };
}
// Splices the new rows in as one block starting at position first, in entry order. For example,
// insertRows(5, {"/n2.mp4!*"}) on a ten-row list puts the new row at index 5, and the announcement
// names that start.
EditFn insertRows(int first, QStringList entries) {
    return [first, entries](QList<Track> l) {
        const QList<Track> rows = libraryOf(entries);
        QStringList paths;
        for (qsizetype k = 0; k < rows.size(); ++k) {
            l.insert(first + k, rows[k]);
            paths << rows[k].path;
        }
        return Edit{l, LibraryChange::inserted(first, paths)};
    };
}
// The destination counts positions in the list after the moving rows are taken out. For example,
// moving "/b.mp3" to 6 in the eight-row library leaves seven rows and then gives a c radio d LOUD
// tube b f. The moved block keeps the order of the paths as given.
EditFn moveRows(QStringList paths, int destination) {
    return [paths, destination](QList<Track> l) {
        QList<Track> moving;
        for (const QString& p : paths)
            moving << l[at(l, p)];
        l.removeIf([&](const Track& t) { return paths.contains(t.path); });
        for (qsizetype k = 0; k < moving.size(); ++k)
            l.insert(destination + k, moving[k]);
        return Edit{l, LibraryChange::moved(paths, destination)};
    };
}
// Ignores the current list entirely and announces a whole-list change, which the kept counts can
// only meet with a full pass.
EditFn replaceAll(QStringList entries) {
    return [entries](QList<Track>) { return Edit{libraryOf(entries), LibraryChange::wholeList()}; };
}
// Announcements that do not fit the list they come with.
EditFn announce(EditFn edit, LibraryChange change) {
    // Runs the real edit, then swaps in a different announcement, so the list and its notification
    // disagree on purpose.
    return [edit, change](QList<Track> l) {
        Edit e = edit(std::move(l));
        e.change = change;
        return e;
    };
}

} // namespace

// Lets EditFn, and lists of it, be carried through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(EditFn)

// The counts kept from change notifications against a full pass over the
// list after each edit: every kind of change, every kind of row (audio,
// video, audio and video stream links, an upper-case link that is no stream
// to the sections), and announcements that do not fit.
class TestLibrarySectionCounts : public QObject {
    Q_OBJECT

private slots:
    void followsLikeAFullPass_data() {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QList<EditFn>>("edits");
        QTest::addColumn<int>("fullPasses"); // after the first one

        const QStringList lib{"/a.mp3",   "/b.mp3*",       "/c.mp4!",          "https://radio/live",
                              "/d.flac*", "HTTP://LOUD/e", "https://tube/v!*", "/f.ogg"};
        QTest::newRow("favourite on, placed in library order")
            << lib << QList<EditFn>{flipFavorites({"/f.ogg"}), flipFavorites({"/a.mp3"})} << 0;
        QTest::newRow("favourite off, first, middle and last")
            << lib
            << QList<EditFn>{flipFavorites({"/b.mp3"}), flipFavorites({"https://tube/v"}),
                             flipFavorites({"/d.flac"})}
            << 0;
        QTest::newRow("several flips in one change, on and off")
            << lib << QList<EditFn>{flipFavorites({"/f.ogg", "/b.mp3", "https://radio/live", "/c.mp4"})} << 0;
        QTest::newRow("a row turns video and back")
            << lib << QList<EditFn>{flipVideo("/a.mp3"), flipVideo("https://radio/live"), flipVideo("/a.mp3")}
            << 0;
        QTest::newRow("fields that no section shows")
            << lib << QList<EditFn>{touch({"/a.mp3", "https://tube/v"})} << 0;
        QTest::newRow("delete of each kind of row")
            << lib
            << QList<EditFn>{removeRows({"/b.mp3"}), removeRows({"/c.mp4", "https://radio/live"}),
                             removeRows({"https://tube/v", "HTTP://LOUD/e"})}
            << 0;
        QTest::newRow("delete everything")
            << lib
            << QList<EditFn>{removeRows({"/a.mp3", "/b.mp3", "/c.mp4", "https://radio/live", "/d.flac",
                                         "HTTP://LOUD/e", "https://tube/v", "/f.ogg"})}
            << 0;
        QTest::newRow("insert blocks at the front, the middle and the end")
            << lib
            << QList<EditFn>{insertRows(0, {"/n1.mp3*", "https://new/s"}), insertRows(5, {"/n2.mp4!*"}),
                             insertRows(11, {"/n3.mp3*", "/n4.mp3"})}
            << 0;
        QTest::newRow("an insert, a delete, a flip")
            << lib
            << QList<EditFn>{insertRows(2, {"/n.mp3*"}), removeRows({"/b.mp3"}), flipFavorites({"/f.ogg"})}
            << 0;
        QTest::newRow("a favourite moved past another")
            << lib << QList<EditFn>{moveRows({"/b.mp3"}, 6), moveRows({"https://tube/v", "/a.mp3"}, 0)} << 0;
        QTest::newRow("rows without favourites moved")
            << lib << QList<EditFn>{moveRows({"/a.mp3", "/f.ogg"}, 3)} << 0;
        // Two resets, each announced as a whole-list change, so two full passes beyond the first.
        QTest::newRow("a reset: imports, clears")
            << lib << QList<EditFn>{replaceAll({"/x.mp3*", "https://y/z"}), replaceAll({})} << 2;
        QTest::newRow("an empty library grows row by row")
            << QStringList{} << QList<EditFn>{insertRows(0, {"/a.mp3"}), insertRows(0, {"https://b/c*"})}
            << 0;

        // Announcements that do not fit: the counts come from the list.
        QTest::newRow("a changed row the library does not have")
            << lib << QList<EditFn>{announce(flipFavorites({"/a.mp3"}), LibraryChange::changed({"/nowhere"}))}
            << 1;
        // Removing "/nowhere" cannot be subtracted from any section, and "/a.mp3" silently
        // disappears, so only a recount gets the totals right.
        QTest::newRow("a removed row never counted")
            << lib << QList<EditFn>{announce(removeRows({"/a.mp3"}), LibraryChange::removed({"/nowhere"}))}
            << 1;
        // The list lost two rows but the announcement names one. Following it alone would leave
        // "/b.mp3" still counted as a favourite.
        QTest::newRow("rows removed but not all announced")
            << lib
            << QList<EditFn>{announce(removeRows({"/a.mp3", "/b.mp3"}), LibraryChange::removed({"/a.mp3"}))}
            << 1;
        // The row really sits at index 1, but the announcement says 3. The lookup then finds a
        // different row there than the one named.
        QTest::newRow("an insert announced at the wrong place")
            << lib
            << QList<EditFn>{announce(insertRows(1, {"/n.mp3*"}), LibraryChange::inserted(3, {"/n.mp3"}))}
            << 1;
        // The new list holds "/a.mp3" twice. The lookup maps that path to position 1, so an insert
        // of an already present path does not fit the list.
        QTest::newRow("an insert of a row already there")
            << lib
            << QList<EditFn>{announce(replaceAll({"/a.mp3", "/a.mp3"}),
                                      LibraryChange::inserted(1, {"/a.mp3"}))}
            << 1;
    }
    // Each step hands the edit the current list, keeps its result, and compares all four totals
    // against a fresh recount. The favourites are compared as lists, so their order must match as
    // well.
    void followsLikeAFullPass() {
        QFETCH(QStringList, library);
        QFETCH(QList<EditFn>, edits);
        QFETCH(int, fullPasses);
        QList<Track> tracks = libraryOf(library);
        LibrarySectionCounts kept;
        kept.recount(tracks);
        for (qsizetype step = 0; step < edits.size(); ++step) {
            const Edit e = edits[step](tracks);
            tracks = e.after;
            // The lookup is built from the list after the edit, which is the list follow() must
            // agree with.
            kept.follow(e.change, tracks, indexIn(tracks));
            LibrarySectionCounts full;
            full.recount(tracks);
            const QByteArray where = "after edit " + QByteArray::number(step);
            QVERIFY2(kept.audio() == full.audio(), where);
            QVERIFY2(kept.video() == full.video(), where);
            QVERIFY2(kept.streams() == full.streams(), where);
            QVERIFY2(kept.favorites() == full.favorites(), where);
        }
        // The initial recount above is one pass itself, so it is subtracted before comparing with
        // the data column.
        QCOMPARE(kept.fullPasses() - 1, fullPasses);
    }

    // The full pass itself, on the list whose sections are known by heart.
    void fullPassCountsEachSection() {
        LibrarySectionCounts c;
        c.recount(libraryOf({"/a.mp3", "/b.mp3*", "/c.mp4!", "https://radio/live", "/d.flac*",
                             "HTTP://LOUD/e", "https://tube/v!*", "http://plain/x"}));
        QCOMPARE(c.audio(), 4); // a, b, d and the upper-case link
        QCOMPARE(c.video(), 2); // c and the video link
        QCOMPARE(c.streams(), 3);
        // Favourites are listed by path in library order.
        QCOMPARE(c.favorites(), (QStringList{"/b.mp3", "/d.flac", "https://tube/v"}));
    }
};

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLibrarySectionCounts)
#include "test_library_section_counts.moc"
