#include "media_fixtures.h"
#include "state/settings_store.h"
#include "x_session.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

// The real player's window chrome under a window manager: moving,
// maximising, minimising and restoring, the top band's resize and vertical
// maximise, the side and bottom edges, and Close.
class TestTitleBarE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;
    QString _window;

    QString startPlayer() {
        _player.setProcessEnvironment(_x.environment());
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        if (!_player.waitForStarted(5000))
            return {};
        return _x.waitForWindow("Sonavell").value_or(QString());
    }

    // The window's _NET_WM_STATE atoms, as xprop prints them.
    QString netState() const {
        QProcess p;
        p.setProcessEnvironment(_x.environment());
        p.start(QStringLiteral("xprop"), {"-id", _window, "_NET_WM_STATE"});
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    XSession::Geometry geometry() const { return _x.geometry(_window).value_or(XSession::Geometry{}); }

    // A point of the window in screen coordinates (the client's top left
    // is the geometry's position).
    QStringList at(int x, int y) const {
        const auto g = geometry();
        return {QString::number(g.x + x), QString::number(g.y + y)};
    }

    // Press at a window point and drag by (dx, dy), as the window manager
    // takes a move over.
    bool drag(int x, int y, int dx, int dy) {
        const QStringList from = at(x, y);
        return _x.windowManagerDrag(from[0].toInt(), from[1].toInt(), dx, dy);
    }

    bool doubleClick(int x, int y) {
        return bool(_x.xdotool(QStringList{"mousemove"} + at(x, y) +
                               QStringList{"sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1"}));
    }

    static QVariant stored(const QString& key) { return SettingsStore().value(key); }

    bool maximised() const {
        const QString s = netState();
        return s.contains("_NET_WM_STATE_MAXIMIZED_HORZ") && s.contains("_NET_WM_STATE_MAXIMIZED_VERT");
    }

    // Where the X server has the pointer, in screen coordinates.
    QPoint pointer() const {
        const QString out = _x.xdotool({"getmouselocation", "--shell"}).value_or(QString());
        const auto x = QRegularExpression("^X=(\\d+)$", QRegularExpression::MultilineOption).match(out);
        const auto y = QRegularExpression("^Y=(\\d+)$", QRegularExpression::MultilineOption).match(out);
        return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1, -1);
    }

    // The middle window button as drawn, the pointer away from the bar.
    QImage middleButton() {
        const auto g = geometry();
        _x.xdotool({"mousemove", QString::number(g.x + g.width / 2), QString::number(g.y + g.height / 2), "sleep",
                    "0.5"});
        return _x.screenshot(g.x + g.width - 80, g.y, 40, 30);
    }

    // Hands a file to the running player, as opening it from the desktop would.
    bool forward(const QString& path) {
        QProcess second;
        second.setProcessEnvironment(_x.environment());
        second.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {path});
        return second.waitForFinished(10000) && second.exitCode() == 0;
    }

    // A click at a window point after resting there as a user does, long
    // enough for a tooltip to show.
    bool restAndClick(int x, int y) {
        return bool(_x.xdotool(QStringList{"mousemove"} + at(x, y) + QStringList{"sleep", "0.6", "click", "1"}));
    }

    // The middle of the content area, where the library's dialogs open,
    // with the pointer away from it on the empty content above.
    QImage dialogArea() {
        const auto g = geometry();
        if (!_x.xdotool(QStringList{"mousemove"} + at(400, 120) + QStringList{"sleep", "0.2"}))
            return {};
        return _x.screenshot(g.x + 220, g.y + 250, 360, 130);
    }

    // How many pixels of two pictures of the same size differ plainly; text
    // edges can come out a shade apart from one frame to the next.
    static int plainlyDifferent(const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return a.width() * a.height();
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                    std::abs(qBlue(p) - qBlue(q)) > 24)
                    ++n;
            }
        return n;
    }

    // Opens a dialog with the button at a window point and waits until it
    // is drawn over the area (its frame and barrier change much of it).
    bool openDialog(const QPoint& button) {
        _dialogBackdrop = dialogArea();
        if (_dialogBackdrop.isNull() || !restAndClick(button.x(), button.y()))
            return false;
        return QTest::qWaitFor([&] { return plainlyDifferent(dialogArea(), _dialogBackdrop) > 500; }, 5000);
    }
    bool dialogGone() {
        return QTest::qWaitFor([&] { return plainlyDifferent(dialogArea(), _dialogBackdrop) == 0; }, 5000);
    }
    QImage _dialogBackdrop;

    // A point of the window from its size: negative coordinates count from
    // the right and bottom.
    QPoint windowPoint(int x, int y) const {
        const auto g = geometry();
        return {x < 0 ? g.width + x : x, y < 0 ? g.height + y : y};
    }

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
    void init() {
        // Every case starts from the first-run size, whatever the last left.
        SettingsStore store;
        for (const char* key : {"w", "h", "x", "y"})
            store.remove(key);
        _window = startPlayer();
        QVERIFY(!_window.isEmpty());
        // The ready step settles the first geometry.
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        QTest::qWait(500);
    }
    void cleanup() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(3000);
        }
    }
    void cleanupTestCase() {
        cleanup();
        _x.stop();
    }

    // What the user did before the drag: nothing, or one of the paths that
    // leave something behind in the window (a tooltip shown, a dialog, full
    // screen).
    void identityDragKeepsThePressedPointUnderThePointer_data() {
        QTest::addColumn<QString>("before");
        for (const char* before : {"nothing", "a tooltip shown", "New Playlist closed with Escape",
                                   "full screen left with Escape", "Add from URL closed with CANCEL"})
            QTest::newRow(before) << before;
    }
    void identityDragKeepsThePressedPointUnderThePointer() {
        QFETCH(QString, before);
        if (before == "a tooltip shown") {
            // Resting on the library toggle until its tooltip shows.
            QVERIFY(_x.xdotool(QStringList{"mousemove"} + at(626, 15) + QStringList{"sleep", "1.2"}));
        } else if (before == "New Playlist closed with Escape") {
            QVERIFY(openDialog(QPoint(158, 261)));
            QVERIFY(_x.key({"Escape"}));
            QVERIFY(dialogGone());
        } else if (before == "full screen left with Escape") {
            const QString clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0);
            QVERIFY(!clip.isEmpty());
            QVERIFY(forward(clip));
            QTest::qWait(1500); // the video view and its control bar take over
            QVERIFY(restAndClick(748, 572)); // the control bar's full-screen button
            QTRY_VERIFY_WITH_TIMEOUT(netState().contains("_NET_WM_STATE_FULLSCREEN"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 1920, 5000);
            QVERIFY(_x.key({"Escape"}));
            QTRY_VERIFY_WITH_TIMEOUT(!netState().contains("_NET_WM_STATE_FULLSCREEN"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        } else if (before == "Add from URL closed with CANCEL") {
            QVERIFY(openDialog(QPoint(538, 527))); // the queue's link button
            QVERIFY(restAndClick(489, 361));
            QVERIFY(dialogGone());
        }
        QTest::qWait(300);

        // The window manager takes the move over past the drag threshold and
        // moves the window from the point that was pressed: the window moves
        // as far as the pointer, twice in a row.
        const auto start = geometry();
        QVERIFY(drag(40, 15, 100, 50));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x == start.x + 100 && geometry().y == start.y + 50, 5000);
        const auto moved = geometry();
        QCOMPARE(pointer() - QPoint(moved.x, moved.y), QPoint(40, 15));
        QTRY_VERIFY_WITH_TIMEOUT(stored("x").toInt() == moved.x && stored("y").toInt() == moved.y, 5000);
        QTest::qWait(300);
        QVERIFY(drag(40, 15, -100, 60));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x == moved.x - 100 && geometry().y == moved.y + 60, 5000);
        QCOMPARE(pointer() - QPoint(geometry().x, geometry().y), QPoint(40, 15));
    }

    void identityDoubleClickMaximisesAndRestores() {
        QVERIFY(doubleClick(40, 15));
        QTRY_VERIFY_WITH_TIMEOUT(netState().contains("_NET_WM_STATE_MAXIMIZED_HORZ") &&
                                     netState().contains("_NET_WM_STATE_MAXIMIZED_VERT"),
                                 5000);
        QTest::qWait(300);
        QVERIFY(doubleClick(40, 15));
        QTRY_VERIFY_WITH_TIMEOUT(!netState().contains("MAXIMIZED"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(geometry().width, 800, 5000);
    }

    void bandDoubleClickMaximisesVerticallyOnly() {
        QVERIFY(doubleClick(300, 4));
        QTRY_VERIFY_WITH_TIMEOUT(netState().contains("_NET_WM_STATE_MAXIMIZED_VERT"), 5000);
        QVERIFY(!netState().contains("_NET_WM_STATE_MAXIMIZED_HORZ"));
        QCOMPARE(geometry().width, 800);
    }

    void bandDragUpMakesTheWindowTaller() {
        // As with the move, the top edge follows the pointer from the
        // pressed point.
        const auto before = geometry();
        QVERIFY(drag(300, 4, 0, -80));
        QTRY_COMPARE_WITH_TIMEOUT(geometry().height, before.height + 80, 5000);
        const auto after = geometry();
        QCOMPARE(after.y + after.height, before.y + before.height);
        QCOMPARE(after.width, before.width);
    }

    // Each side and bottom edge and bottom corner resizes from where it
    // was pressed; the opposite edges stay.
    void edgeDragResizes_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<QRect>("change"); // of x, y, width and height
        QTest::newRow("right edge") << QPoint(-4, 300) << QPoint(120, 0) << QRect(0, 0, 120, 0);
        QTest::newRow("left edge") << QPoint(3, 300) << QPoint(-80, 0) << QRect(-80, 0, 80, 0);
        QTest::newRow("bottom edge") << QPoint(400, -4) << QPoint(0, 90) << QRect(0, 0, 0, 90);
        QTest::newRow("bottom-left corner") << QPoint(3, -4) << QPoint(-60, 70) << QRect(-60, 0, 60, 70);
        QTest::newRow("bottom-right corner") << QPoint(-4, -4) << QPoint(70, 60) << QRect(0, 0, 70, 60);
    }
    void edgeDragResizes() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, move);
        QFETCH(QRect, change);
        const auto before = geometry();
        const QPoint at = windowPoint(press.x(), press.y());
        QVERIFY(drag(at.x(), at.y(), move.x(), move.y()));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == before.width + change.width() &&
                                     geometry().height == before.height + change.height(),
                                 5000);
        const auto after = geometry();
        QCOMPARE(after.x, before.x + change.x());
        QCOMPARE(after.y, before.y + change.y());
        QTRY_VERIFY_WITH_TIMEOUT(stored("w").toInt() == after.width && stored("h").toInt() == after.height, 5000);
    }

    // No edges on a maximised or full-screen window: a drag where they lie
    // changes nothing.
    void edgesDoNothingWhenMaximisedOrFullScreen_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("move");
        for (const char* mode : {"maximised", "full screen"}) {
            QTest::newRow(qPrintable(QString("%1: right edge").arg(mode))) << mode << QPoint(-4, 300) << QPoint(-120, 0);
            QTest::newRow(qPrintable(QString("%1: left edge").arg(mode))) << mode << QPoint(3, 300) << QPoint(80, 0);
            QTest::newRow(qPrintable(QString("%1: bottom edge").arg(mode))) << mode << QPoint(600, -4) << QPoint(0, -90);
            QTest::newRow(qPrintable(QString("%1: bottom-right corner").arg(mode)))
                << mode << QPoint(-4, -4) << QPoint(-70, -60);
        }
    }
    void edgesDoNothingWhenMaximisedOrFullScreen() {
        QFETCH(QString, mode);
        QFETCH(QPoint, press);
        QFETCH(QPoint, move);
        const char* atom = mode == "maximised" ? "_NET_WM_STATE_MAXIMIZED_HORZ" : "_NET_WM_STATE_FULLSCREEN";
        if (mode == "maximised") {
            QVERIFY(doubleClick(40, 15));
        } else {
            const QString clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0);
            QVERIFY(!clip.isEmpty());
            QVERIFY(forward(clip));
            QTest::qWait(1500); // the video view takes the content area
            // A double click on the picture.
            QVERIFY(_x.xdotool({"windowactivate", "--sync", _window}));
            QVERIFY(doubleClick(200, 150));
        }
        QTRY_VERIFY_WITH_TIMEOUT(netState().contains(atom), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 1920, 5000);
        QTest::qWait(500);
        const auto before = geometry();
        const QPoint at = windowPoint(press.x(), press.y());
        QVERIFY(drag(at.x(), at.y(), move.x(), move.y()));
        QTest::qWait(1000);
        const auto after = geometry();
        QCOMPARE(QRect(after.x, after.y, after.width, after.height),
                 QRect(before.x, before.y, before.width, before.height));
        QVERIFY(netState().contains(atom));
    }

    // Maximised, minimised with the title bar's button and brought back as
    // the task bar does: maximised again, the middle button still Restore.
    void minimiseButtonKeepsMaximisedForTheRestore() {
        const QImage normalButton = middleButton();
        QVERIFY(doubleClick(40, 15));
        QTRY_VERIFY_WITH_TIMEOUT(maximised(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(geometry().width, 1920, 5000);
        QTest::qWait(300);
        const auto maximisedGeometry = geometry();
        const QImage restoreButton = middleButton();
        QVERIFY(!restoreButton.isNull());
        QVERIFY(restoreButton != normalButton);

        // The minimise button: the third from the right, 40 px each.
        QVERIFY(_x.xdotool(QStringList{"mousemove"} + at(maximisedGeometry.width - 100, 15) +
                           QStringList{"sleep", "0.3", "click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(netState().contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTest::qWait(500);
        QVERIFY(_x.xdotool({"windowactivate", _window}));
        QTRY_VERIFY_WITH_TIMEOUT(!netState().contains("_NET_WM_STATE_HIDDEN"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(maximised(), 5000);
        QTest::qWait(500);
        const auto back = geometry();
        QCOMPARE(QRect(back.x, back.y, back.width, back.height),
                 QRect(maximisedGeometry.x, maximisedGeometry.y, maximisedGeometry.width, maximisedGeometry.height));
        QTRY_VERIFY_WITH_TIMEOUT(middleButton() == restoreButton, 5000);
    }

    void closeButtonEndsTheProgram() {
        QVERIFY(_x.xdotool(QStringList{"mousemove"} + at(780, 15) + QStringList{"sleep", "0.2", "click", "1"}));
        QVERIFY(_player.waitForFinished(10000));
        QCOMPARE(_player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(_player.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTitleBarE2e)
#include "test_title_bar_e2e.moc"
