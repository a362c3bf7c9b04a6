#include "state/settings_store.h"
#include "x_session.h"

#include <QProcess>
#include <QTest>

// The real player's title bar under a window manager: moving, maximising,
// the top band's resize and vertical maximise, and Close.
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

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
    void init() {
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

    void identityDragMovesTheWindowTwice() {
        // The window manager moves the window from where the drag passed the
        // threshold, so it follows the pointer less the first steps.
        const auto before = geometry();
        QVERIFY(drag(40, 15, 100, 50));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x >= before.x + 60 && geometry().y >= before.y + 30, 5000);
        const auto moved = geometry();
        QVERIFY2(moved.x <= before.x + 100 && moved.y <= before.y + 50, qPrintable(QString::number(moved.x)));
        QTRY_VERIFY_WITH_TIMEOUT(stored("x").toInt() == moved.x && stored("y").toInt() == moved.y, 5000);
        QVERIFY(drag(40, 15, -100, 60));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x <= moved.x - 60 && geometry().y >= moved.y + 30, 5000);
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
        // As with the move, the resize follows from where the drag passed
        // the threshold.
        const auto before = geometry();
        QVERIFY(drag(300, 4, 0, -80));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().height >= before.height + 50, 5000);
        const auto after = geometry();
        QVERIFY2(after.height <= before.height + 80, qPrintable(QString::number(after.height)));
        QCOMPARE(after.y + after.height, before.y + before.height);
        QCOMPARE(after.width, before.width);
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
