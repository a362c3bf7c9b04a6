// The library file refusing a change the user makes in the window: a
// read-only library folder, a full 1 MB file system, a file damaged while the
// program runs. Each change (a new playlist, a favourite, a removal, adding
// to the queue, clearing the audio library, a BPM analysis, a tag edit) is
// made as the user makes it, with the pointer and the keyboard on the real
// window over a real library file. The window says why in a toast, in the
// failure's own words, and shows what the file holds, read back over a
// connection of the test's own; an edited audio file, read by ffprobe,
// agrees with both.
#include "db_test_util.h"
#include "fake_shell_backend.h"
#include "library/database.h"
#include "library/library_service.h"
#include "media_tree.h"
#include "qml_window.h"
#include "quick_items.h"
#include "shell/desktop_shell_controller.h"
#include "state/settings_store.h"
#include "storage_fixtures.h"
#include "test_env.h"
#include "utils/service_registry.h"
#include "widgets/overlays/toast_presenter.h"
#include "widgets/ui/ztable/ztable_model.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

using namespace QuickItems;

// What the library holds as the screens list it: library tracks ("path |
// title | favourite | BPM" as the table rounds it), the queue's paths and
// the playlists with their member counts.
struct Holding {
    QStringList tracks, queue, playlists;
    bool operator==(const Holding&) const = default;
};

char* toString(const Holding& h) {
    return QTest::toString(QStringLiteral("tracks [%1] queue [%2] playlists [%3]")
                               .arg(h.tracks.join("; "), h.queue.join("; "), h.playlists.join("; ")));
}

QString trackLine(const QString& path, const QString& title, bool favorite, const QString& bpm) {
    return QStringList{path, title, favorite ? "favourite" : "-", bpm}.join(" | ");
}

// The same read straight from the file.
Holding stored(const QString& file) {
    DbTestUtil::RawFile raw(file);
    Holding h;
    const QString tracks =
        raw.query("SELECT path || char(9) || COALESCE(title, '') || char(9) || is_favorite || char(9) || "
                  "COALESCE(tempo, '') FROM tracks WHERE is_ad_hoc = 0 ORDER BY COALESCE(sort_order, id)");
    for (const QString& row : tracks.split(',', Qt::SkipEmptyParts)) {
        const QStringList f = row.split('\t');
        const QString bpm = f.value(3).isEmpty()
                                ? QStringLiteral("—")
                                : QString::number(qint64(std::llround(f.value(3).toDouble())));
        h.tracks << trackLine(f.value(0), f.value(1), f.value(2) == "1", bpm);
    }
    h.queue = raw.query("SELECT q.track_path FROM queue_entries q JOIN tracks t ON t.path = q.track_path "
                        "ORDER BY q.position")
                  .split(',', Qt::SkipEmptyParts);
    h.playlists = raw.query("SELECT p.name || ' ' || (SELECT count(*) FROM playlist_tracks m WHERE "
                            "m.playlist_id = p.id) FROM playlists p ORDER BY COALESCE(p.sort_order, p.id)")
                      .split(',', Qt::SkipEmptyParts);
    return h;
}

} // namespace

class TestStorageFaultScreens : public QObject {
    Q_OBJECT

    QString _music;
    QString _alpha, _bravo, _charlie;

    // The fault the window now runs on, and what makes it.
    QString _fault;
    QString _file;
    std::optional<SmallFileSystem> _small;
    std::optional<WriteProtectedFolder> _protected;
    QByteArray _damagedBytes;
    QmlWindow _scene;
    std::shared_ptr<FakeShellBackend> _backend;

    QQuickWindow* window() const { return _scene.window(); }
    QQuickItem* shown(const QString& name) const { return QuickItems::shown(window()->contentItem(), name); }
    ToastPresenter* toasts() const {
        QQuickItem* overlay = shown("ToastOverlay");
        return overlay ? overlay->property("presenter").value<ToastPresenter*>() : nullptr;
    }
    QString toastOnScreen() const {
        QQuickItem* box = shown("toastBox");
        QQuickItem* text = box ? box->findChild<QQuickItem*>("toastText") : nullptr;
        return text && toasts()->shown() ? text->property("text").toString() : QString();
    }
    ZTableModel* tableRows() const {
        QQuickItem* table = shown("libraryTable");
        return table ? table->property("rows").value<ZTableModel*>() : nullptr;
    }
    QQuickItem* tableRow(const QString& path) const {
        QQuickItem* list = shown("libraryTable")->findChild<QQuickItem*>("rowList");
        for (int i = 0; i < list->property("count").toInt(); ++i)
            if (QQuickItem* row = listRow(list, i); row && row->property("key").toString() == path)
                return row;
        return nullptr;
    }

    // What the window shows now.
    Holding onScreen() const {
        Holding h;
        ZTableModel* rows = tableRows();
        for (int i = 0; rows && i < rows->count(); ++i)
            h.tracks << trackLine(rows->keyAt(i), rows->titleAt(i), rows->isFavoriteAt(i),
                                  rows->cellText(i, "bpm"));
        auto* queue = shown("queueSideBar")->property("model").value<QAbstractItemModel*>();
        const int pathRole = queue->roleNames().key("path");
        for (int i = 0; i < queue->rowCount(); ++i)
            h.queue << queue->index(i, 0).data(pathRole).toString();
        for (int i = 0;; ++i) {
            QQuickItem* row = shown(QStringLiteral("playlistRow_%1").arg(i));
            if (!row)
                break;
            h.playlists << row->findChild<QQuickItem*>("rowLabel")->property("text").toString() + " " +
                               row->findChild<QQuickItem*>("rowCount")->property("text").toString();
        }
        return h;
    }

    // A click on the item where the screen shows it: once the window's
    // pending layout is done. Before it a menu's entries still lie on top of
    // one another, and a press would reach them all.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QVERIFY(item);
        QVERIFY(QQuickTest::qWaitForPolish(window()));
        QTest::mouseClick(window(), button, {}, centre(item));
    }
    void rightClickRow(const QString& path) {
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = tableRow(path)));
        click(row, Qt::RightButton);
    }
    void choose(const QString& entry) {
        QQuickItem* item = nullptr;
        QTRY_VERIFY((item = shown("menuEntry_" + entry)));
        click(item);
    }
    // Types into the field that has the focus, then presses Enter.
    void typeAndEnter(const QString& text) {
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        QTest::keyClick(window(), Qt::Key_Return);
    }
    bool focusedIn(QQuickItem* item) const {
        QQuickItem* focused = window()->activeFocusItem();
        for (QQuickItem* i = focused; i; i = i->parentItem())
            if (i == item)
                return true;
        return false;
    }

    // The change, as the user makes it.
    void make(const QString& change) {
        if (change == "new playlist") {
            click(shown("newPlaylistButton"));
            QQuickItem* field = nullptr;
            QTRY_VERIFY((field = shown("nameField")) && focusedIn(field));
            typeAndEnter("Fresh");
        } else if (change == "favourite") {
            rightClickRow(_alpha);
            choose("favorite");
        } else if (change == "remove") {
            rightClickRow(_alpha);
            choose("delete");
        } else if (change == "add to queue") {
            rightClickRow(_alpha);
            choose("add_queue");
        } else if (change == "clear") {
            click(shown("sectionButton_clearAudio"));
            QQuickItem* dialog = nullptr;
            QTRY_VERIFY((dialog = shown("libraryClearDialog")));
            QQuickItem* confirm = QuickItems::shown(dialog, "confirmButton");
            QVERIFY(confirm);
            click(confirm);
        } else if (change == "analysis") {
            rightClickRow(_bravo);
            choose("calc_bpm");
        } else if (change == "tag edit") {
            rightClickRow(_alpha);
            choose("edit_meta");
            QQuickItem* field = nullptr;
            QTRY_VERIFY((field = shown("input_title")));
            click(field);
            QTRY_VERIFY(focusedIn(field));
            typeAndEnter("Renamed");
        }
    }

    // A window over a fresh library of three tracks (one of them queued and
    // in the playlist Keep) whose file has `fault`.
    void open(const QString& fault) {
        close();
        _fault = fault;
        const QString folder = TestEnv::root() + "/library-" + QString(fault).replace(' ', '-');
        _file = folder + "/sonavell.sqlite";
        QVERIFY(QDir().mkpath(folder));
        if (fault == "full disk") {
            _small.emplace(folder, "1m");
            if (!_small->mounted())
                QSKIP("a tmpfs can be mounted only as root here");
        }
        {
            AppDatabase seed(_file);
            for (const auto& [path, title] :
                 {std::pair{_alpha, "Alpha"}, {_bravo, "Bravo"}, {_charlie, "Charlie"}}) {
                TrackTags tags;
                tags.title = QString::fromLatin1(title);
                seed.insertTrack(path, false, false, tags);
            }
            seed.addTracksToPlaylist(seed.createPlaylist("Keep").id, {_charlie});
            seed.addToQueueDb(_charlie);
        }
        if (fault == "full disk")
            QVERIFY(StorageFixtures::fillUp(folder));
        if (fault == "read-only folder") {
            _protected.emplace(folder);
            QVERIFY(_protected->refusesWrites());
        }

        ServiceRegistry::reset();
        SettingsStore().clear();
        auto* db = new AppDatabase(_file);
        auto* library = new LibraryService(db);
        db->setParent(library);
        ServiceRegistry::set<LibraryService>(library);
        QTRY_VERIFY(library->isLoaded());

        _backend = std::make_shared<FakeShellBackend>();
        const QString error = _scene.show(
            "import Sonavell\nDesktopShell { width: 1100; height: 760 }", {1100, 760},
            [this](QObject* root) { root->findChild<DesktopShellController*>()->setBackend(_backend); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(shown("libraryTable") && tableRows() && tableRows()->count() == 3, 10000);
        QTRY_VERIFY(toasts());
        if (fault == "read-only folder") {
            // Said once, in the window, as soon as it shows.
            QTRY_COMPARE(toastOnScreen(),
                         QStringLiteral("The library is read-only: changes will not be kept"));
        } else {
            QCOMPARE(toasts()->posts(), 0);
        }
        QCOMPARE(onScreen(), stored(_file));
        if (fault == "damaged file") {
            // Another program (or a failing disk) overwrites the file's header
            // while the window shows what was read.
            QFile f(_file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(QByteArray(100, 'Z')) == 100);
            f.close();
            _damagedBytes = DbTestUtil::readBytes(_file);
        }
    }

    void close() {
        _scene.close();
        ServiceRegistry::reset();
        _protected.reset();
        _small.reset();
        _fault.clear();
    }

private slots:
    void initTestCase() {
        _music = TestEnv::root() + "/music";
        QVERIFY(QDir().mkpath(_music));
        _alpha = _music + "/alpha.flac";
        _bravo = _music + "/bravo.flac";
        _charlie = _music + "/charlie.flac";
        QVERIFY(MediaTree::makeAudio(_alpha, {"title=Alpha"}));
        QVERIFY(MediaTree::makeAudio(_charlie, {"title=Charlie"}));
        // Eight seconds of clicks at 120 beats a minute: the analysis finds a tempo.
        QVERIFY(MediaTree::ffmpeg({"-f", "lavfi", "-i",
                                   "aevalsrc=if(lt(mod(t\\,0.5)\\,0.03)\\,sin(2*PI*880*t)\\,0):s=22050:d=8",
                                   "-metadata", "title=Bravo", _bravo}));
    }
    void cleanup() {
        // A dialog a failed case left open.
        for (int i = 0; i < 3 && window(); ++i)
            QTest::keyClick(window(), Qt::Key_Escape);
    }
    void cleanupTestCase() { close(); }

    void failedChangesAreSaidAndNotShown_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("toast");
        const QString readOnly = "The library is read-only: attempt to write a readonly database";
        const QString damaged = "The library file could not be opened: file is not a database";
        const QList<std::pair<QString, QString>> full{
            {"new playlist", "Creating the playlist failed: the disk is full"},
            {"favourite", "Adding to favorites failed: the disk is full"},
            {"remove", "Removing from the library failed: the disk is full"},
            {"add to queue", "Adding to the queue failed: the disk is full"},
            {"clear", "Clearing the audio library failed: the disk is full"},
            {"analysis", "BPM analysis stopped: the disk is full (0 of 1 tracks stored)"},
            {"tag edit", "Tag edit stopped: the disk is full (0 of 1 tracks updated)"},
        };
        for (const QString fault : {"read-only folder", "full disk", "damaged file"})
            for (const auto& [change, fullToast] : full)
                QTest::newRow(qPrintable(fault + ": " + change)) << fault << change
                                                                 << (fault == "full disk"      ? fullToast
                                                                     : fault == "damaged file" ? damaged
                                                                                               : readOnly);
    }
    void failedChangesAreSaidAndNotShown() {
        QFETCH(QString, fault);
        QFETCH(QString, change);
        QFETCH(QString, toast);
        if (fault != _fault)
            open(fault);
        QVERIFY(!_fault.isEmpty());
        const Holding before = onScreen();
        const QString alphaTitle = MediaTree::probedTitle(_alpha);
        const int posts = toasts()->posts();

        make(change);
        // The analysis runs its workers before it stores anything.
        const int cap = change == "analysis" ? 60000 : 10000;
        QTRY_VERIFY_WITH_TIMEOUT(toasts()->posts() > posts, cap);
        QTRY_COMPARE(toastOnScreen(), toast);
        QTest::qWait(200); // nothing else follows it
        QCOMPARE(toasts()->posts(), posts + 1);

        // Nothing that was not stored is shown; here nothing was stored.
        const Holding now = onScreen();
        QCOMPARE(now, before);
        if (fault == "damaged file")
            QCOMPARE(DbTestUtil::readBytes(_file), _damagedBytes);
        else
            QCOMPARE(now, stored(_file));
        // The audio file keeps the tags the library shows for it.
        QCOMPARE(MediaTree::probedTitle(_alpha), alphaTitle);
        QCOMPARE(MediaTree::probedTitle(_alpha), QStringLiteral("Alpha"));
    }
};

QTEST_MAIN(TestStorageFaultScreens)
#include "test_storage_fault_screens.moc"
