#include "media_fixtures.h"
#include "state/settings_store.h"
#include "x_session.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The real player's mini player under a window manager: entry from the
// control bar, the window kept above others, the remembered main geometry
// on leaving, the stored mini position and the video window's 16:9.
class TestMiniPlayerE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;
    QString _window;

    // The control bar's "Mini player" button, its last, from the window's
    // bottom-right corner; the mini bar's restore button from its right.
    static constexpr int miniButtonFromRight = 23, miniButtonFromBottom = 28;
    static constexpr int restoreButtonFromRight = 17, restoreButtonY = 25;
    // The video window's restore button: 8 px margin, the 13-px close
    // button and 4 px from the right, in the 28-px top bar.
    static constexpr int videoRestoreFromRight = 8 + 13 + 4 + 7, videoRestoreY = 14;

    QString startPlayer(const QStringList& args = {}) {
        _player.setProcessEnvironment(_x.environment());
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), args);
        if (!_player.waitForStarted(5000))
            return {};
        return _x.waitForWindow("Sonavell").value_or(QString());
    }

    // Hands files to the running player, as opening them from the desktop would.
    bool forward(const QStringList& paths) {
        QProcess second;
        second.setProcessEnvironment(_x.environment());
        second.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), paths);
        return second.waitForFinished(10000) && second.exitCode() == 0;
    }

    QString xprop(const QString& property) const {
        QProcess p;
        p.setProcessEnvironment(_x.environment());
        p.start(QStringLiteral("xprop"), {"-id", _window, property});
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The aspect ratio the window asks the window manager for (0 when it
    // asks for none).
    double hintedAspect(const char* bound) const {
        const QRegularExpression re(QString::fromLatin1(bound) + QStringLiteral(" aspect ratio: (\\d+)/(\\d+)"));
        const auto m = re.match(xprop("WM_NORMAL_HINTS"));
        if (!m.hasMatch() || m.captured(2).toDouble() == 0)
            return 0;
        return m.captured(1).toDouble() / m.captured(2).toDouble();
    }
    bool above() const { return xprop("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }

    XSession::Geometry geometry() const { return _x.geometry(_window).value_or(XSession::Geometry{}); }

    bool click(int x, int y) {
        const auto g = geometry();
        return bool(_x.xdotool({"mousemove", QString::number(g.x + x), QString::number(g.y + y), "sleep", "0.2",
                                "click", "1"}));
    }
    bool enterMini() {
        const auto g = geometry();
        return click(g.width - miniButtonFromRight, g.height - miniButtonFromBottom);
    }
    bool restoreFromMini() { return click(geometry().width - restoreButtonFromRight, restoreButtonY); }
    // The video window's restore button sits left of its close button at the
    // right of the top bar, which shows once the pointer moves over it.
    bool restoreFromMiniVideo() {
        const auto g = geometry();
        const int x = g.x + g.width - videoRestoreFromRight, y = g.y + videoRestoreY;
        return bool(_x.xdotool({"mousemove", QString::number(x - 20), QString::number(y + 20), "sleep", "0.2",
                                "mousemove", QString::number(x), QString::number(y), "sleep", "0.4", "click",
                                "1"}));
    }

    // Press at a window point and drag by (dx, dy), as the window manager
    // takes a resize over.
    bool drag(int x, int y, int dx, int dy) {
        const auto g = geometry();
        return _x.windowManagerDrag(g.x + x, g.y + y, dx, dy);
    }

    static QVariant stored(const QString& key) { return SettingsStore().value(key); }

    // Starts the player and waits until its first geometry has settled.
    void startAndSettle(const QStringList& args = {}) {
        _window = startPlayer(args);
        QVERIFY(!_window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        QTest::qWait(500);
    }

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
    void init() {
        SettingsStore store;
        for (const char* key : {"mini_x", "mini_y", "x", "y", "w", "h", "miniPlayerWidth"})
            store.remove(QString::fromLatin1(key));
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

    void enterAndRestoreBringsBackTheMainWindow() {
        startAndSettle();
        QVERIFY(_x.xdotool({"windowsize", _window, "1010", "720"}));
        QVERIFY(_x.xdotool({"windowmove", _window, "123", "145"}));
        QTRY_VERIFY_WITH_TIMEOUT(stored("w").toInt() == 1010 && stored("x").toInt() == 123, 5000);
        QVERIFY(!above());

        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(above(), 5000);
        const auto mini = geometry();

        QVERIFY(restoreFromMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 1010 && geometry().height == 720, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x == 123 && geometry().y == 145, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!above(), 5000);
        // Leaving stored where the mini window was.
        QCOMPARE(stored("mini_x").toInt(), mini.x);
        QCOMPARE(stored("mini_y").toInt(), mini.y);
    }

    void enterFromMaximisedRestoresMaximised() {
        startAndSettle();
        QVERIFY(_x.xdotool({"windowactivate", "--sync", _window}));
        // Maximise through the title bar's identity double click.
        const auto g = geometry();
        QVERIFY(_x.xdotool({"mousemove", QString::number(g.x + 40), QString::number(g.y + 15), "sleep", "0.2",
                            "click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(xprop("_NET_WM_STATE").contains("_NET_WM_STATE_MAXIMIZED_HORZ"), 5000);
        QTest::qWait(300);
        const auto max = geometry();
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);
        QVERIFY(!xprop("_NET_WM_STATE").contains("MAXIMIZED"));

        QVERIFY(restoreFromMini());
        QTRY_VERIFY_WITH_TIMEOUT(xprop("_NET_WM_STATE").contains("_NET_WM_STATE_MAXIMIZED_HORZ") &&
                                     xprop("_NET_WM_STATE").contains("_NET_WM_STATE_MAXIMIZED_VERT"),
                                 5000);
        QVERIFY(!above());
        // Un-maximising then gives back the size from before the first maximise.
        QVERIFY(_x.xdotool({"mousemove", QString::number(max.x + 40), QString::number(max.y + 15), "sleep", "0.2",
                            "click", "--repeat", "2", "--delay", "80", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!xprop("_NET_WM_STATE").contains("MAXIMIZED"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(geometry().width, 800, 5000);
    }

    void storedPosition_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("used");
        QTest::newRow("on the screen") << 400 << 300 << true;
        QTest::newRow("on no attached screen") << 5000 << 4000 << false;
    }
    void storedPosition() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, used);
        {
            SettingsStore store;
            store.setValue("mini_x", x);
            store.setValue("mini_y", y);
        }
        startAndSettle();
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);
        QTest::qWait(300);
        const auto g = geometry();
        if (used) {
            QCOMPARE(g.x, x);
            QCOMPARE(g.y, y);
        } else {
            // Left where the main window was, on the screen.
            QVERIFY2(g.x >= 0 && g.x + g.width <= 1920 && g.y >= 0 && g.y + g.height <= 1080,
                     qPrintable(QString("%1,%2").arg(g.x).arg(g.y)));
        }
    }

    void gripChangesOnlyTheWidth() {
        startAndSettle();
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);
        QTest::qWait(300);
        const auto before = geometry();

        // The grip is the bar's last 6 px; the pointer also moves down, which
        // must not make the bar taller.
        QVERIFY(drag(before.width - 3, 32, 120, 60));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width > before.width + 60, 5000);
        QTest::qWait(300);
        const auto after = geometry();
        QCOMPARE(after.height, 64);
        QCOMPARE(after.x, before.x);
        QCOMPARE(after.y, before.y);
        // The window manager measures from where the pointer was when the
        // resize reached it, somewhere along the first step.
        QVERIFY2(after.width > before.width + 60 && after.width <= before.width + 128,
                 qPrintable(QString::number(after.width)));
        // The new width is the stored mini width.
        QTRY_COMPARE_WITH_TIMEOUT(stored("miniPlayerWidth").toInt(), after.width, 5000);

        // Past the bar's widest it stops at 560, still 64 high.
        QVERIFY(drag(after.width - 3, 32, 400, -40));
        QTRY_COMPARE_WITH_TIMEOUT(geometry().width, 560, 5000);
        QTest::qWait(300);
        QCOMPARE(geometry().height, 64);
        QCOMPARE(geometry().y, before.y);
    }

    // Entered with a video playing in the main window, or from its full
    // screen: leaving gives back the main window as it was before, never at
    // screen size and never in full screen.
    void restoreAfterEnteringWithAVideo_data() {
        QTest::addColumn<bool>("fromFullScreen");
        QTest::newRow("video in the main window") << false;
        QTest::newRow("video full screen") << true;
    }
    void restoreAfterEnteringWithAVideo() {
        QFETCH(bool, fromFullScreen);
        const QString clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0);
        QVERIFY(!clip.isEmpty());
        startAndSettle();
        QVERIFY(_x.xdotool({"windowsize", _window, "1010", "720"}));
        QVERIFY(_x.xdotool({"windowmove", _window, "123", "145"}));
        QTRY_VERIFY_WITH_TIMEOUT(stored("w").toInt() == 1010 && stored("x").toInt() == 123, 5000);
        QVERIFY(forward({clip}));
        // Let the video view take the content area.
        QTest::qWait(1500);

        if (fromFullScreen) {
            // A double click on the picture in the content area.
            QVERIFY(_x.xdotool({"windowactivate", "--sync", _window}));
            const auto g = geometry();
            QVERIFY(_x.xdotool({"mousemove", QString::number(g.x + 200), QString::number(g.y + 150), "sleep",
                                "0.2", "click", "--repeat", "2", "--delay", "80", "1"}));
            QTRY_VERIFY_WITH_TIMEOUT(xprop("_NET_WM_STATE").contains("_NET_WM_STATE_FULLSCREEN"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 1920 && geometry().height == 1080, 10000);
            // The full-screen media bar shows on the pointer's movement.
            QVERIFY(_x.xdotool({"mousemove", "1000", "1000", "sleep", "0.2", "mousemove", "1010", "1010", "sleep",
                                "0.6"}));
        }
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 180, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(above(), 5000);
        QVERIFY(!xprop("_NET_WM_STATE").contains("_NET_WM_STATE_FULLSCREEN"));
        QTest::qWait(300);

        QVERIFY(restoreFromMiniVideo());
        const auto shown = [this] {
            const auto g = geometry();
            return QStringLiteral("%1,%2 %3x%4").arg(g.x).arg(g.y).arg(g.width).arg(g.height);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(geometry().width == 1010 && geometry().height == 720, qPrintable(shown()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(geometry().x == 123 && geometry().y == 145, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!above(), 5000);
        // The main window in its normal layout: no full screen, no 16:9 left
        // over from the video mini window, and it stays that way.
        QTest::qWait(500);
        const QString state = xprop("_NET_WM_STATE");
        QVERIFY2(!state.contains("FULLSCREEN") && !state.contains("MAXIMIZED"), qPrintable(state));
        QCOMPARE(hintedAspect("minimum"), 0.0);
        QCOMPARE(geometry().width, 1010);
        QCOMPARE(geometry().height, 720);
    }

    // Entered as soon as the window shows, when Qt may not yet have heard
    // where the window manager put it; left; quit. The mini window opens at
    // the main window's corner, and the main window comes back, and is
    // stored, where it really was.
    void leavingKeepsTheMainWindowsPlace_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("audio bar") << false;
        QTest::newRow("video window") << true;
    }
    void leavingKeepsTheMainWindowsPlace() {
        QFETCH(bool, video);
        QStringList args;
        if (video)
            args << MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0);
        _window = startPlayer(args);
        QVERIFY(!_window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        if (video)
            QTest::qWait(1000); // the video row replaces the audio one
        const auto main = geometry();
        QVERIFY(enterMini());
        const int miniHeight = video ? 180 : 64;
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == miniHeight, 10000);
        QCOMPARE(geometry().x, main.x);
        QCOMPARE(geometry().y, main.y);
        QTest::qWait(300);

        QVERIFY(video ? restoreFromMiniVideo() : restoreFromMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800 && geometry().height == 600, 5000);
        QCOMPARE(geometry().x, main.x);
        QCOMPARE(geometry().y, main.y);
        QTest::qWait(600); // past the listener's 300 ms
        QVERIFY(_x.closeWindow(_window, _player));
        QCOMPARE(stored("x").toInt(), main.x);
        QCOMPARE(stored("y").toInt(), main.y);
    }

    // The video window's height is 9/16 of its width rounded, then held to
    // 158..720, and the window manager keeps to it: never a pixel under
    // the window's own minimum.
    void videoWindowFromTheStoredWidth_data() {
        QTest::addColumn<int>("storedWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("below the smallest") << 200 << 280 << 158;
        QTest::newRow("9/16 of it ends in a half") << 1000 << 1000 << 563;
        QTest::newRow("past the largest") << 1500 << 1280 << 720;
    }
    void videoWindowFromTheStoredWidth() {
        QFETCH(int, storedWidth);
        QFETCH(int, width);
        QFETCH(int, height);
        SettingsStore().setValue("miniPlayerWidth", storedWidth);
        startAndSettle({MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0)});
        QTest::qWait(1000);
        QVERIFY(enterMini());
        const auto shown = [this] { return QStringLiteral("%1x%2").arg(geometry().width).arg(geometry().height); };
        QTRY_VERIFY2_WITH_TIMEOUT(geometry().width == width, qPrintable(shown()), 10000);
        QTest::qWait(300);
        QCOMPARE(shown(), QStringLiteral("%1x%2").arg(width).arg(height));
    }

    // Behind the mini player the main window is only hidden. Its clock and
    // seek bar must not ask the shown window for frames: each would redraw
    // the mini player for nothing. Counted from the scene graph's own frame
    // log while a steady tone plays, whose meter holds still and whose mini
    // seek fill moves a pixel every few seconds.
    void theHiddenMainWindowAsksForNoFrames() {
        QVERIFY(SettingsStore().setValue(QStringLiteral("audioDriver"), QStringLiteral("null")));
        // A short title: a long one would scroll, which is a frame a display
        // frame by right.
        const QString tone = MediaFixtures::dir() + QStringLiteral("/steady-tone.mp3");
        QVERIFY(MediaFixtures::runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=44100:duration=600", "-ac", "2", "-c:a",
                                          "libmp3lame", "-b:a", "128k", "-metadata", "title=Tone", tone}));
        QProcessEnvironment env = _x.environment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
        _player.setProcessEnvironment(env);
        _player.setProcessChannelMode(QProcess::SeparateChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"));
        QVERIFY(_player.waitForStarted(5000));
        _window = _x.waitForWindow("Sonavell").value_or(QString());
        QVERIFY(!_window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        QVERIFY(forward({tone}));
        QTest::qWait(1500);
        const auto g = geometry();
        const QImage leaving = _x.screenshot(g.x + 218, g.y + g.height - 40, 58, 24);
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);
        // The pointer away from the mini window; then time for the button's
        // hover to fade and the meter's first swing to settle.
        const auto mini = geometry();
        QVERIFY(_x.xdotool({"mousemove", QString::number(mini.x > 960 ? 5 : 1915),
                            QString::number(mini.y > 540 ? 5 : 1075)}));
        QTest::qWait(3000);
        const auto frames = [this] {
            return _player.readAllStandardError().count("syncAndRender");
        };
        frames();
        QTest::qWait(6000);
        const qsizetype drawn = frames();
        QVERIFY2(drawn <= 6, qPrintable(QStringLiteral("%1 frames in 6 s").arg(drawn)));
        // Back in the main window its clock runs on: the elapsed time (left
        // of the seek bar, on the control row's middle) shows another time
        // than on leaving and changes again a second and a half later.
        QVERIFY(restoreFromMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        QTest::qWait(500);
        const auto clock = [this] {
            const auto g = geometry();
            return _x.screenshot(g.x + 218, g.y + g.height - 40, 58, 24);
        };
        const QImage back = clock();
        QVERIFY(!back.isNull() && !leaving.isNull());
        QVERIFY2(back != leaving, "the time shown is the one of leaving");
        QTest::qWait(1500);
        QVERIFY2(clock() != back, "the time stands still");
    }

    // Dragging the resize corner far inward stops at the minimum itself.
    void cornerDragStopsAtTheMinimum() {
        startAndSettle({MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0)});
        QTest::qWait(1000);
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 180, 10000);
        QTest::qWait(300);
        QVERIFY(drag(320 - 6, 180 - 6, -200, -150));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width < 320, 5000);
        QTest::qWait(500);
        QCOMPARE(QStringLiteral("%1x%2").arg(geometry().width).arg(geometry().height), QStringLiteral("280x158"));
    }

    void videoWindowKeepsSixteenByNine() {
        const QString clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 30.0);
        QVERIFY(!clip.isEmpty());
        startAndSettle();
        QVERIFY(enterMini());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 64, 5000);

        // A video started while mini switches to the video window.
        QVERIFY(forward({clip}));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 320 && geometry().height == 180, 10000);
        QVERIFY(above());
        // The lowest ratio also takes in the 280 x 158 minimum's own, a
        // pixel's rounding off 16:9.
        QTRY_VERIFY_WITH_TIMEOUT(hintedAspect("minimum") > 1.77 && hintedAspect("minimum") < 280.0 / 158.0, 5000);
        QVERIFY(std::abs(hintedAspect("maximum") - 16.0 / 9.0) < 1e-3);

        // A resize the window manager is asked for keeps the ratio.
        QVERIFY(_x.xdotool({"windowsize", _window, "640", "200"}));
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width != 320 || geometry().height != 180, 5000);
        QTest::qWait(300);
        const auto g = geometry();
        QVERIFY2(std::abs(g.width * 9 - g.height * 16) <= 16, qPrintable(QString("%1x%2").arg(g.width).arg(g.height)));
    }
};

QTEST_GUILESS_MAIN(TestMiniPlayerE2e)
#include "test_mini_player_e2e.moc"
