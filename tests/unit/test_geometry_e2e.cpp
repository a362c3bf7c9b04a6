#include "state/settings_store.h"
#include "x_session.h"

#include <QProcess>
#include <QTest>

// The real player under a window manager: the geometry of one run is the
// geometry of the next.
class TestGeometryE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;

    QString startPlayer() {
        _player.setProcessEnvironment(_x.environment());
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        if (!_player.waitForStarted(5000))
            return {};
        return _x.waitForWindow("Sonavell").value_or(QString());
    }

    // Asks the window manager to close the window (as its close button would).
    bool closePlayer(const QString& window) {
        if (!_x.xdotool({"windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"}))
            return false;
        return _player.waitForFinished(10000);
    }

    static QVariant stored(const QString& key) { return SettingsStore().value(key); }

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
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

    void restartRestoresSizeAndPosition() {
        QString window = startPlayer();
        QVERIFY(!window.isEmpty());
        auto g = _x.geometry(window);
        QVERIFY(g);
        // Fresh store: 800 x 600, centred on the 1920 x 1080 screen.
        QCOMPARE(g->width, 800);
        QCOMPARE(g->height, 600);
        QCOMPARE(g->x, 560);
        QCOMPARE(g->y, 240);
        QVERIFY(_x.xdotool({"windowsize", window, "1010", "720"}));
        QVERIFY(_x.xdotool({"windowmove", window, "123", "145"}));
        // The four keys are written one after the other; wait for all of them.
        QTRY_VERIFY_WITH_TIMEOUT(stored("w").toInt() == 1010 && stored("h").toInt() == 720 &&
                                     stored("x").toInt() == 123 && stored("y").toInt() == 145,
                                 5000);
        QVERIFY(closePlayer(window));
        QCOMPARE(_player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(_player.exitCode(), 0);

        window = startPlayer();
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT((g = _x.geometry(window)) && g->x == 123 && g->y == 145, 5000);
        QCOMPARE(g->width, 1010);
        QCOMPARE(g->height, 720);

        // A resize in the last 300 ms before closing is not stored.
        QVERIFY(_x.xdotool({"windowsize", window, "900", "650"}));
        QVERIFY(closePlayer(window));
        QCOMPARE(_player.exitCode(), 0);
        QCOMPARE(stored("w").toInt(), 1010);
        QCOMPARE(stored("h").toInt(), 720);
    }

    void positionOffEveryScreenIsCentred() {
        {
            SettingsStore s;
            s.setValue("w", 1000);
            s.setValue("h", 700);
            s.setValue("x", 4000);
            s.setValue("y", 3000);
        }
        const QString window = startPlayer();
        QVERIFY(!window.isEmpty());
        auto g = _x.geometry(window);
        QVERIFY(g);
        QCOMPARE(g->x, 460);
        QCOMPARE(g->y, 190);
        QCOMPARE(g->width, 1000);
        QVERIFY(closePlayer(window));
    }
};

QTEST_GUILESS_MAIN(TestGeometryE2e)
#include "test_geometry_e2e.moc"
