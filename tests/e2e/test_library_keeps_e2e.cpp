// What the real program keeps of what the user gives it while it is busy or
// when it is killed. The test starts the `sonavell` binary under its own X
// display and window manager and works it as a user does: folders dragged
// from another program's window (a desktop drag, as from a file manager)
// onto a window that has just shown and while a large import runs, and a
// large "Add to New Playlist" ended by kill -9 at several moments. What
// arrived is read from the library file.
#include "library/database.h"
#include "library_probe.h"
#include "media_tree.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <memory>
#include <optional>

#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

#define WAIT_VERIFY(expr, timeoutMs) QVERIFY2(QTest::qWaitFor([&] { return bool(expr); }, timeoutMs), #expr)

namespace {

// Tiny files import at some 3,300 a second on one processor here: the big
// folder is large enough that its import still runs a second and a half
// after it was dropped, when the second drop lands.
constexpr int bigFolderFiles = 10000, smallFolderFiles = 12;

// Sends the window the notice a window manager sends after moving a frame
// (a ConfigureNotify from another client), naming a place where the window
// is not: the program is left believing itself there, as a window manager
// that moved the frame before the program asked where it was leaves it.
bool tellWindowItIsAt(const QString& display, const QString& windowId, int x, int y, int width, int height) {
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    char event[32] = {};
    auto* notify = reinterpret_cast<xcb_configure_notify_event_t*>(event);
    notify->response_type = XCB_CONFIGURE_NOTIFY;
    notify->event = notify->window = xcb_window_t(windowId.toULong());
    notify->above_sibling = XCB_NONE;
    notify->x = int16_t(x);
    notify->y = int16_t(y);
    notify->width = uint16_t(width);
    notify->height = uint16_t(height);
    xcb_send_event(c, false, notify->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
    const bool sent = xcb_flush(c) > 0 && !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return sent;
}

// The main window at its first start (800 x 600, nothing loaded): the queue
// panel's 280 px at the right, the docked library above the 56-px control
// row, its table's rows 26 px high under a 35-px top bar and a 31-px header.
namespace layout {
constexpr int controlBar = 56, queueWidth = 280;
constexpr int topBar = 35, tableHeader = 31, tableRow = 26;
constexpr int menuPadding = 4, menuRow = 28;
} // namespace layout

// One processor of those this test may use: the player runs on it alone,
// so that its import keeps the pace of one processor however many the
// machine has, and the second drop lands while the import runs.
int oneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return cpu;
    return -1;
}

// The rollback journal the library keeps beside its file while a write
// transaction is open: made when the transaction first writes, deleted when
// it commits. Watching it shows each write as it begins and ends.
class JournalWatch {
public:
    explicit JournalWatch(const QString& folder) {
        _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_fd >= 0)
            inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_DELETE);
    }
    ~JournalWatch() {
        if (_fd >= 0)
            ::close(_fd);
    }
    bool isValid() const { return _fd >= 0; }
    // Waits until the journal was made (IN_CREATE) or deleted (IN_DELETE)
    // for the nth time since the watch began; false after timeoutMs. It
    // returns at that event: later ones already read wait for the next call.
    bool waitFor(uint32_t event, int nth, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        const auto reached = [&] { return (event == IN_CREATE ? _made : _deleted) >= nth; };
        while (!reached()) {
            if (_pending.isEmpty()) {
                const int left = int(timeoutMs - clock.elapsed());
                if (left <= 0)
                    return false;
                pollfd p{_fd, POLLIN, 0};
                if (::poll(&p, 1, left) <= 0)
                    continue;
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = ::read(_fd, buffer, sizeof buffer);
                if (n > 0)
                    _pending.append(buffer, n);
                continue;
            }
            inotify_event e;
            std::memcpy(&e, _pending.constData(), sizeof e);
            const QByteArray name(_pending.constData() + sizeof e,
                                  qstrnlen(_pending.constData() + sizeof e, e.len));
            _pending.remove(0, qsizetype(sizeof e + e.len));
            if (name == "sonavell.sqlite-journal") {
                _made += (e.mask & IN_CREATE) ? 1 : 0;
                _deleted += (e.mask & IN_DELETE) ? 1 : 0;
            }
        }
        return true;
    }

private:
    int _fd = -1;
    int _made = 0, _deleted = 0;
    QByteArray _pending;
};

// Runs the sqlite3 program on the file as a later start would open it
// (a journal left by a killed write is rolled back first).
QStringList afterwards(const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {LibraryProbe::databasePath(), sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestLibraryKeepsE2e : public QObject {
    Q_OBJECT

    XSession _x;
    std::unique_ptr<QProcess> _player;
    std::unique_ptr<QProcess> _source;
    QString _window;
    XSession::Geometry _at;
    QString _big, _small;

    // A fresh library (or the one seeded before), the program started on it
    // and its window up and active.
    QString startPlayer() {
        _player = std::make_unique<QProcess>();
        _player->setProcessEnvironment(_x.environment());
        _player->setProcessChannelMode(QProcess::ForwardedChannels);
        const int cpu = oneProcessor();
        _player->setChildProcessModifier([cpu] {
            if (cpu < 0)
                return;
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        });
        _player->start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        if (!_player->waitForStarted(10000))
            return QStringLiteral("the program did not start");
        _window = _x.waitForWindow(QStringLiteral("Sonavell"), 60000).value_or(QString());
        if (_window.isEmpty())
            return QStringLiteral("no window");
        if (!QTest::qWaitFor(
                [this] {
                    _at = _x.geometry(_window).value_or(XSession::Geometry{});
                    return _at.width >= 800;
                },
                30000))
            return QStringLiteral("the window stayed at %1 px").arg(_at.width);
        if (!_x.xdotool({"windowactivate", "--sync", _window}, 10000))
            return QStringLiteral("the window could not be activated");
        return {};
    }
    void killPlayer() {
        if (_player && _player->state() != QProcess::NotRunning) {
            _player->kill(); // SIGKILL
            _player->waitForFinished(10000);
        }
        _player.reset();
    }
    static void forgetLibrary() {
        QDir(QFileInfo(LibraryProbe::databasePath()).absolutePath()).removeRecursively();
        SettingsStore().clear();
    }
    // With SONAVELL_KEEPS_SHOTS set to a folder, the screen at a step.
    void shot(const QString& name) {
        const QString folder = qEnvironmentVariable("SONAVELL_KEEPS_SHOTS");
        if (!folder.isEmpty())
            _x.screenshot().save(folder + "/" + name + ".png");
    }
    static int count(const QString& sql) { return LibraryProbe::query(sql).value(0).toInt(); }

    // A window point in screen coordinates.
    QPoint screen(int x, int y) const { return {_at.x + x, _at.y + y}; }
    QPoint libraryZone() const {
        return screen((_at.width - layout::queueWidth) / 2, _at.height - layout::controlBar - 150);
    }
    QPoint queueZone() const { return screen(_at.width - layout::queueWidth / 2, _at.height / 2); }

    // The drag source: a window of its own at the screen's right, dragging
    // the files it was given last.
    QString startSource() {
        _source = std::make_unique<QProcess>();
        _source->setProcessEnvironment(_x.environment());
        _source->start(QCoreApplication::applicationDirPath() + "/sonavell_drag_source",
                       {"--title", "Files", "--at", "1600,100"});
        if (!_source->waitForStarted(10000))
            return QStringLiteral("the drag source did not start");
        if (!_x.waitForWindow(QStringLiteral("Files"), 30000))
            return QStringLiteral("the drag source shows no window");
        return {};
    }
    bool offer(const QStringList& paths) {
        _source->write(("paths " + paths.join('|') + "\n").toUtf8());
        return _source->waitForReadyRead(10000) && _source->readLine().trimmed() == "ok";
    }
    // Presses on the source's window and moves onto `target`, in steps, the
    // button still held: the desktop drag is under way over the target.
    bool dragOnto(QPoint target) {
        const QPoint from(1700, 200);
        if (!_x.xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.1",
                         "mousedown", "1", "sleep", "0.05"}))
            return false;
        QStringList moves;
        for (int i = 1; i <= 6; ++i) {
            const QPoint p = from + (target - from) * i / 6;
            moves << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
                  << "0.03";
        }
        // A last small move, so that the target has answered a position.
        moves << "mousemove" << QString::number(target.x() + 2) << QString::number(target.y() + 2) << "sleep"
              << "0.1"
              << "mousemove" << QString::number(target.x()) << QString::number(target.y()) << "sleep"
              << "0.1";
        return bool(_x.xdotool(moves));
    }
    // Rests over `target` until the source hears the target take the drag
    // for copy, as a user waits for the pointer to show it, nudging the
    // pointer a pixel now and then as a hand does; false after `ms`.
    bool untilTaken(QPoint target, int ms) {
        QElapsedTimer clock;
        clock.start();
        for (int nudge = 0; clock.elapsed() < ms; ++nudge) {
            while (_source->canReadLine())
                if (QString::fromUtf8(_source->readLine()).trimmed() == QLatin1String("status copy"))
                    return true;
            if (!_source->waitForReadyRead(300))
                _x.xdotool({"mousemove", QString::number(target.x() + nudge % 2), QString::number(target.y())});
        }
        return false;
    }
    // Releases the button; the source's exec() answer, as it printed it.
    QString release() {
        if (!_x.xdotool({"mouseup", "1"}))
            return QStringLiteral("xdotool failed");
        for (;;) {
            if (!_source->canReadLine() && !_source->waitForReadyRead(15000))
                return QStringLiteral("no answer");
            const QString line = QString::fromUtf8(_source->readLine()).trimmed();
            if (!line.startsWith(QLatin1String("status ")))
                return line;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        const QString media = TestEnv::root() + "/media";
        _big = media + "/Big";
        _small = media + "/Small";
        QCOMPARE(MediaTree::tinyWavs(_big, bigFolderFiles, "b").size(), bigFolderFiles);
        QCOMPARE(MediaTree::tinyWavs(_small, smallFolderFiles, "s").size(), smallFolderFiles);
        QCOMPARE(startSource(), QString());
    }
    void cleanup() {
        // A row that failed with the button held leaves the source's drag
        // running: end it, and forget what the source printed.
        _x.xdotool({"mouseup", "1"});
        killPlayer();
        if (_source) {
            _source->waitForReadyRead(500);
            _source->readAll();
        }
    }
    void cleanupTestCase() {
        killPlayer();
        if (_source) {
            _source->kill();
            _source->waitForFinished(5000);
        }
    }

    // A file dragged from another program's window onto the queue as soon
    // as the window has first shown, with no move of it before: the drop
    // lands where the X server has the window, so it is taken and the source
    // is told "copy". The window centred on a fresh start, and at the
    // position a previous run stored; each eight starts over, as a window
    // that believes itself elsewhere comes only with some starts' timing.
    void aDropOnAFreshWindowIsTaken_data() {
        QTest::addColumn<bool>("storedPosition");
        QTest::newRow("centred") << false;
        QTest::newRow("at its stored position") << true;
    }
    void aDropOnAFreshWindowIsTaken() {
        QFETCH(bool, storedPosition);
        const QString file = _small + "/s0000.wav";
        for (int start = 1; start <= 8; ++start) {
            const QString where = QStringLiteral("start %1").arg(start);
            forgetLibrary();
            if (storedPosition) {
                SettingsStore settings;
                settings.setValue("x", 300);
                settings.setValue("y", 100);
                settings.setValue("w", 800);
                settings.setValue("h", 600);
            }
            QCOMPARE(startPlayer(), QString());
            if (storedPosition)
                QCOMPARE(QString("%1, %2 on %3").arg(_at.x).arg(_at.y).arg(where), "300, 100 on " + where);
            QVERIFY(offer({file}));
            QVERIFY(dragOnto(queueZone()));
            // The source decides on the target's last answer: a window still
            // starting on a busy machine may answer late, one that believes
            // itself elsewhere never takes the drag here.
            const bool taken = untilTaken(queueZone(), 10000);
            QCOMPARE(release() + " on " + where, "copy on " + where);
            QVERIFY(taken);
            WAIT_VERIFY(LibraryProbe::queue() == QStringList{file}, 30000);
            killPlayer();
        }
    }

    // A window that believes itself at the screen's corner while the X
    // server has it centred (a window manager's late or wrong notice): a
    // desktop drop onto its queue is still taken, where the server has it.
    void aDropOnAWindowThatBelievesItselfElsewhere() {
        const QString file = _small + "/s0001.wav";
        forgetLibrary();
        QCOMPARE(startPlayer(), QString());
        QVERIFY(tellWindowItIsAt(_x.display(), _window, 0, 0, _at.width, _at.height));
        QTest::qWait(500);
        QCOMPARE(QString("%1, %2").arg(_at.x).arg(_at.y), QString("560, 240"));
        QVERIFY(offer({file}));
        QVERIFY(dragOnto(queueZone()));
        QCOMPARE(release(), QString("copy"));
        WAIT_VERIFY(LibraryProbe::queue() == QStringList{file}, 30000);
    }

    // A folder of 10,000 files dragged onto the library, then, a second later
    // while that import runs behind its progress card, a folder of 12 onto
    // the library (its import waits for the running one) or onto the queue
    // (queued at once): all of it arrives, and the source is told "copy".
    void dropsDuringAnImportReachTheirZone_data() {
        QTest::addColumn<QString>("zone");
        QTest::newRow("library") << "library";
        QTest::newRow("queue") << "queue";
    }
    void dropsDuringAnImportReachTheirZone() {
        QFETCH(QString, zone);
        forgetLibrary();
        QCOMPARE(startPlayer(), QString());

        QVERIFY(offer({_big}));
        QVERIFY(dragOnto(libraryZone()));
        shot(zone + "-1-first-drag");
        QCOMPARE(release(), QStringLiteral("copy"));
        QElapsedTimer sinceDrop;
        sinceDrop.start();
        WAIT_VERIFY(count("SELECT count(*) FROM tracks") > 0, 30000);
        QTest::qWait(std::max<int>(0, 1000 - int(sinceDrop.elapsed())));

        QVERIFY(offer({_small}));
        QVERIFY(dragOnto(zone == "library" ? libraryZone() : queueZone()));
        // The drop lands while the first import still runs.
        shot(zone + "-2-second-drag");
        const int before = count("SELECT count(*) FROM tracks");
        QVERIFY2(before > 0 && before < bigFolderFiles, qPrintable(QString::number(before)));
        QCOMPARE(release(), QStringLiteral("copy"));

        const int total = bigFolderFiles + smallFolderFiles;
        WAIT_VERIFY(count("SELECT count(*) FROM tracks") == total, 120000);
        const QString small = _small + "/%";
        if (zone == "library") {
            // Library tracks all, the small folder's among them; nothing queued.
            WAIT_VERIFY(count("SELECT count(*) FROM tracks WHERE is_ad_hoc = 0") == total, 30000);
            QCOMPARE(count("SELECT count(*) FROM queue_entries"), 0);
        } else {
            const QString adHocSmall =
                QString("SELECT count(*) FROM tracks WHERE is_ad_hoc = 1 AND path LIKE '%1'").arg(small);
            QCOMPARE(count(adHocSmall), smallFolderFiles);
            QStringList expected;
            for (int i = 0; i < smallFolderFiles; ++i)
                expected << QString("%1/s%2.wav").arg(_small).arg(i, 4, 10, QLatin1Char('0'));
            WAIT_VERIFY(LibraryProbe::queue() == expected, 30000);
        }
        QCOMPARE(LibraryProbe::query("PRAGMA integrity_check"), QStringList{"ok"});
    }

    // 3,000 tracks selected and added to a new playlist, the program killed
    // (SIGKILL) as the first write to the library begins, as it is
    // committed, as a second write would begin, and after the work is done:
    // at a restart the playlist is there with all 3,000 or not at all.
    void killedNewPlaylistIsWholeOrAbsent_data() {
        QTest::addColumn<QString>("moment");
        QTest::newRow("as the first write begins") << "first write begins";
        QTest::newRow("as the first write is committed") << "first write committed";
        QTest::newRow("as a second write would begin") << "second write begins";
        QTest::newRow("once the work is done") << "done";
    }
    void killedNewPlaylistIsWholeOrAbsent() {
        QFETCH(QString, moment);
        forgetLibrary();
        {
            AppDatabase seed(LibraryProbe::databasePath());
            seed.connection().exec(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                "INSERT INTO tracks (path, title) "
                "SELECT printf('/music/%04d.flac', i), printf('Song %04d', i) FROM n");
        }
        // A taller docked library, so that the rows' menu opens below the row.
        SettingsStore().setValue("libraryDockedHeight", 400);
        QCOMPARE(startPlayer(), QString());

        // The table's rows, from the top of the docked library.
        const int libraryTop = _at.height - layout::controlBar - 400;
        const int rowsTop = libraryTop + 1 + layout::topBar + layout::tableHeader;
        const int rowX = 300;
        const QPoint first = screen(rowX, rowsTop + layout::tableRow / 2);
        QVERIFY(_x.click(first.x(), first.y()));
        // To the last row with the wheel, then Shift and a click on it.
        QVERIFY(_x.xdotool({"mousemove", QString::number(screen(rowX, rowsTop + 60).x()),
                            QString::number(screen(rowX, rowsTop + 60).y()), "click", "--repeat", "1200",
                            "--delay", "1", "5"},
                           60000));
        QTest::qWait(500);
        const int tableBottom = _at.height - layout::controlBar - 12; // above the horizontal scroll bar
        const QPoint last = screen(rowX, tableBottom - layout::tableRow / 2);
        QVERIFY(_x.xdotool({"mousemove", QString::number(last.x()), QString::number(last.y()), "sleep", "0.2",
                            "keydown", "shift", "click", "1", "keyup", "shift"}));
        QTest::qWait(300);
        shot(moment + "-1-selected");
        // The rows' menu at the last row, kept inside the window: "Add 3000
        // to New Playlist" is its fifth entry, after two dividers.
        QVERIFY(_x.click(last.x(), last.y(), 3));
        QTest::qWait(500);
        shot(moment + "-2-menu");
        constexpr int entries = 9, dividers = 4;
        const int menuHeight = 2 * layout::menuPadding + entries * layout::menuRow + dividers;
        const int menuTop = std::min(last.y() - _at.y, _at.height - menuHeight);
        const int newPlaylistY =
            menuTop + layout::menuPadding + 4 * layout::menuRow + 2 + layout::menuRow / 2;
        QVERIFY(_x.click(last.x() + 40, screen(0, newPlaylistY).y()));
        QTest::qWait(800); // the name dialog opens and its field takes the focus
        QVERIFY(_x.type(QStringLiteral("Road Trip")));
        shot(moment + "-3-named");

        JournalWatch journal(QFileInfo(LibraryProbe::databasePath()).absolutePath());
        QVERIFY(journal.isValid());
        // Return pressed while the watch is read: the first write follows
        // the key within milliseconds.
        QProcess enter;
        enter.setProcessEnvironment(_x.environment());
        enter.start(QStringLiteral("xdotool"), {"key", "Return"});
        QVERIFY(enter.waitForStarted(5000));
        if (moment == "first write begins") {
            QVERIFY(journal.waitFor(IN_CREATE, 1, 20000));
        } else if (moment == "first write committed") {
            QVERIFY(journal.waitFor(IN_DELETE, 1, 20000));
        } else if (moment == "second write begins") {
            QVERIFY(journal.waitFor(IN_DELETE, 1, 20000));
            journal.waitFor(IN_CREATE, 2, 3000); // there may be none
        } else {
            QVERIFY(journal.waitFor(IN_DELETE, 1, 20000));
            QTest::qWait(3000);
        }
        killPlayer();
        QVERIFY(enter.state() == QProcess::NotRunning || enter.waitForFinished(5000));
        QCOMPARE(enter.exitCode(), 0);

        QCOMPARE(afterwards("PRAGMA integrity_check"), QStringList{"ok"});
        const QStringList found = afterwards(
            "SELECT (SELECT count(*) FROM playlist_tracks m WHERE m.playlist_id = p.id) FROM playlists p "
            "WHERE p.name = 'Road Trip'");
        QVERIFY2(found.isEmpty() || found == QStringList{"3000"}, qPrintable(found.join(',')));
        if (moment == "done")
            QCOMPARE(found, QStringList{"3000"});
    }
};

QTEST_MAIN(TestLibraryKeepsE2e)
#include "test_library_keeps_e2e.moc"
