#include "state/settings_store.h"
#include "x_session.h"

#include <QProcess>
#include <QRect>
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
    bool closePlayer(const QString& window) { return _x.closeWindow(window, _player); }

    static QVariant stored(const QString& key) { return SettingsStore().value(key); }

    static QVariantMap storedGeometry() {
        QVariantMap out;
        for (const QString& key : {"w", "h", "x", "y"})
            if (const QVariant v = stored(key); v.isValid())
                out.insert(key, v.toDouble());
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
    void init() {
        SettingsStore s;
        for (const char* key : {"w", "h", "x", "y"})
            s.remove(QString::fromLatin1(key));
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

    // Whatever an older build or a hand edit left in the store, the window
    // opens on the screen, no smaller than its minimum and no larger than the
    // desktop, the program keeps running, and the store keeps what it held
    // until the user moves or resizes the window.
    void storedGeometryOpensOnTheScreen_data() {
        QTest::addColumn<QVariantMap>("store");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("100000 x 100000") << QVariantMap{{"w", 100000}, {"h", 100000}} << QRect(0, 0, 1920, 1080);
        QTest::newRow("1e9 x 1e9") << QVariantMap{{"w", 1e9}, {"h", 1e9}} << QRect(0, 0, 1920, 1080);
        QTest::newRow("1e9 x 1e9 at a stored place")
            << QVariantMap{{"w", 1e9}, {"h", 1e9}, {"x", 0}, {"y", 0}} << QRect(0, 0, 1920, 1080);
        QTest::newRow("-500 wide") << QVariantMap{{"w", -500}, {"h", 600}} << QRect(560, 240, 800, 600);
        QTest::newRow("0 x 0") << QVariantMap{{"w", 0}, {"h", 0}} << QRect(560, 240, 800, 600);
        QTest::newRow("a place on no screen")
            << QVariantMap{{"w", 900}, {"h", 650}, {"x", -3000}, {"y", 200}} << QRect(510, 215, 900, 650);
        QTest::newRow("a valid one")
            << QVariantMap{{"w", 1010}, {"h", 720}, {"x", 123}, {"y", 145}} << QRect(123, 145, 1010, 720);
    }
    void storedGeometryOpensOnTheScreen() {
        QFETCH(QVariantMap, store);
        QFETCH(QRect, expected);
        {
            SettingsStore s;
            for (auto it = store.cbegin(); it != store.cend(); ++it)
                s.setValue(it.key(), it.value());
        }
        const QVariantMap before = storedGeometry();
        const QString window = startPlayer();
        QVERIFY2(!window.isEmpty(), "the window must show");
        std::optional<XSession::Geometry> g;
        QTRY_VERIFY_WITH_TIMEOUT((g = _x.geometry(window)) && QRect(g->x, g->y, g->width, g->height) == expected,
                                 5000);
        QVERIFY(QRect(0, 0, 1920, 1080).contains(QRect(g->x, g->y, g->width, g->height)));
        QVERIFY(g->width >= 800 && g->height >= 580);
        // Longer than the store's debounce: a crash or a write would be seen.
        QTest::qWait(1500);
        QCOMPARE(_player.state(), QProcess::Running);
        QCOMPARE(storedGeometry(), before);
        QVERIFY(closePlayer(window));
        QCOMPARE(_player.exitCode(), 0);
    }

    void freshStartStoresNothingUntilMoved() {
        const QString window = startPlayer();
        QVERIFY(!window.isEmpty());
        QTest::qWait(1500);
        QCOMPARE(storedGeometry(), QVariantMap());
        QVERIFY(_x.xdotool({"windowmove", window, "200", "150"}));
        QTRY_COMPARE_WITH_TIMEOUT(storedGeometry(),
                                  (QVariantMap{{"w", 800.0}, {"h", 600.0}, {"x", 200.0}, {"y", 150.0}}), 5000);
        QVERIFY(closePlayer(window));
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
