/*
 * Checks how window geometry is restored at start-up and then saved, against a fake window control
 * and a settings store whose written signal records each key. init builds a fresh store, window
 * and AppWindowListener for every test and wires the listener to the store, the window, and an
 * exit handler that records exit codes. WindowSetup runs read, then configure, then ready; the
 * calls each step makes on the fake window are compared as strings, and ready is what marks the
 * listener ready. Saving waits saveDelayMs after the last event and is skipped before ready,
 * outside the normal state, and for geometry the set-up itself produced.
 */
#include "shell/app_window_listener.h"
#include "shell/window_setup.h"
#include "fake_window_control.h"
#include "state/persistence_service.h"
#include "state/settings_store.h"
#include "state/app_state.h"

#include <QSignalSpy>
#include <QTest>

using platform::WindowRect;
using platform::WindowState;

// Lets WindowRect and lists of it serve as QTest data columns.
Q_DECLARE_METATYPE(WindowRect)
Q_DECLARE_METATYPE(QList<WindowRect>)

class TestWindowGeometry : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsStore> _store;
    std::unique_ptr<FakeWindowControl> _window;
    std::unique_ptr<AppWindowListener> _listener;
    // Every key the store reported writing during one test, in order.
    QStringList _writes;
    QList<int> _exits;

    // Reads the geometry keys back in a fixed order and skips those never set, so comparisons do
    // not depend on the store's own order.
    QStringList keys() const {
        QStringList k;
        for (const QString& key : {"w", "h", "x", "y", "mini_x", "mini_y", "miniPlayerWidth"})
            if (_store->contains(key))
                k << key + "=" + _store->value(key).toString();
        return k;
    }

    // A stored size and no position: the set-up centres the window.
    void placeCentred() {
        _store->setValue("w", 1000);
        _store->setValue("h", 700);
        // The two direct writes above also reach _writes, so it is cleared before the set-up runs.
        _writes.clear();
        const WindowSetup::Stored s = WindowSetup::read(PersistenceService(_store.get()));
        WindowSetup::configure(*_window, s);
        // 460 = (1920 - 1000) / 2 and 190 = (1080 - 700) / 2, a 1000 × 700 window centred on 1920
        // × 1080.
        _window->rect = {460, 190, 1000, 700}; // where centring put it
        WindowSetup::ready(*_window, s, *_listener);
    }

private slots:
    void init() {
        _store = std::make_unique<SettingsStore>();
        _store->clear();
        _writes.clear();
        _exits.clear();
        connect(_store.get(), &SettingsStore::written, this, [this](const QString& key) { _writes << key; });
        _window = std::make_unique<FakeWindowControl>();
        _listener = std::make_unique<AppWindowListener>();
        _listener->setStore(_store.get());
        _listener->setWindowControl(_window.get());
        _listener->setExitHandler([this](int code) { _exits << code; });
        _window->addListener(_listener.get());
    }

    // A resize, then a move 150 ms later: the save waits for the last event, writes the four keys
    // once with the later position, and never writes again.
    void burstOfEventsSavesOnceAfterTheLast() {
        _listener->setReady(true);
        _window->rect = {10, 20, 900, 700};
        _window->emitResize();
        QTest::qWait(150);
        _window->rect = {15, 25, 900, 700};
        _window->emitMove();
        QTest::qWait(200); // 350 ms after the first event, 200 after the last
        QVERIFY(_writes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(_writes, QStringList({"w", "h", "x", "y"}), 1000);
        QCOMPARE(keys(), QStringList({"w=900", "h=700", "x=15", "y=25"}));
        QTest::qWait(400);
        QCOMPARE(_writes.size(), 4);
    }

    // setReady is never called, so even a full delay after the resize nothing is written.
    void nothingIsStoredBeforeReady() {
        _window->emitResize();
        QTest::qWait(AppWindowListener::saveDelayMs + 150);
        QVERIFY(_writes.isEmpty());
    }

    // Close reports exit code 0 at once and drops the resize queued 100 ms before it.
    void closeCancelsThePendingSaveAndExits() {
        _listener->setReady(true);
        _window->emitResize();
        QTest::qWait(100);
        _window->emitClose();
        QCOMPARE(_exits, QList<int>{0});
        QTest::qWait(AppWindowListener::saveDelayMs + 150);
        QVERIFY(_writes.isEmpty());
    }

    void onlyTheNormalStateIsStored_data() {
        QTest::addColumn<WindowState>("state");
        QTest::newRow("maximised") << WindowState::maximized;
        QTest::newRow("full screen") << WindowState::fullScreen;
        QTest::newRow("minimised") << WindowState::minimized;
    }
    // Each state that is not normal reports a full-screen rect, and none of it is written.
    void onlyTheNormalStateIsStored() {
        QFETCH(WindowState, state);
        _listener->setReady(true);
        _window->windowState = state;
        _window->rect = {0, 0, 1920, 1080};
        _window->emitResize();
        QTest::qWait(AppWindowListener::saveDelayMs + 150);
        QVERIFY(_writes.isEmpty());
    }

    // After the normal geometry's four writes, a move in the mini player writes three other keys
    // and leaves w, h, x and y as they were; the stored width also reaches AppState.
    void miniPlayerHasItsOwnKeys() {
        AppState state;
        state.setPersistence(std::make_unique<PersistenceService>(_store.get()));
        _listener->setAppState(&state);
        _listener->setReady(true);
        _window->rect = {30, 40, 900, 650};
        _window->emitMove();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 4, 1000);
        state.enterMiniPlayer();
        // The spy starts after enterMiniPlayer, so it counts only the width change that the save
        // causes.
        QSignalSpy widthChanged(&state, &AppState::miniPlayerWidthChanged);
        _window->rect = {1500, 900, 340, 120};
        _window->emitMove();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 7, 1000);
        QCOMPARE(keys(), QStringList({"w=900", "h=650", "x=30", "y=40", "mini_x=1500", "mini_y=900",
                                      "miniPlayerWidth=340"}));
        QCOMPARE(state.miniPlayerWidth(), 340.0);
        QCOMPARE(widthChanged.count(), 1);
    }

    // Minimum 800 × 580, default 800 × 600 and a 1920 × 1080 screen, as the rows show. A stored
    // position counts only with both x and y and only when reachable; then ready places the window
    // with setBounds before show. In every other case configure centres it.
    void storedBounds_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QStringList>("configureCalls");
        QTest::addColumn<QStringList>("readyCalls");
        const QStringList ready{"setPreventClose(true)", "show", "focus"};
        QTest::newRow("fresh store: 800 x 600 centred")
            << QVariantMap{} << QStringList{"setMinimumSize(800,580)", "setSize(800,600)", "centre"} << ready;
        QTest::newRow("x without y is no position")
            << QVariantMap{{"x", 100}} << QStringList{"setMinimumSize(800,580)", "setSize(800,600)", "centre"}
            << ready;
        QTest::newRow("stored size and position")
            << QVariantMap{{"w", 1200}, {"h", 900}, {"x", 10}, {"y", 20}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1200,900)"}
            << (QStringList{"setBounds(10,20,1200,900)"} + ready);
        // Each side grows to its own minimum: 640 × 400 becomes 800 × 580.
        QTest::newRow("a size below the minimum grows to it")
            << QVariantMap{{"w", 640}, {"h", 400}}
            << QStringList{"setMinimumSize(800,580)", "setSize(800,580)", "centre"} << ready;
        QTest::newRow("a size beyond the screen shrinks to it")
            << QVariantMap{{"w", 100000}, {"h", 100000}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1920,1080)", "centre"} << ready;
        // Each side is clamped on its own: 1e9 becomes 1920, and 700 is kept.
        QTest::newRow("one huge side")
            << QVariantMap{{"w", 1e9}, {"h", 700}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1920,700)", "centre"} << ready;
        QTest::newRow("a huge size at a stored place is fitted too")
            << QVariantMap{{"w", 1e9}, {"h", 1e9}, {"x", 0}, {"y", 0}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1920,1080)"}
            << (QStringList{"setBounds(0,0,1920,1080)"} + ready);
        // A width or height that is negative or zero falls back to the default 800 × 600, not to
        // the minimum.
        QTest::newRow("a negative width is no size")
            << QVariantMap{{"w", -500}, {"h", 700}}
            << QStringList{"setMinimumSize(800,580)", "setSize(800,600)", "centre"} << ready;
        QTest::newRow("0 x 0 is no size") << QVariantMap{{"w", 0}, {"h", 0}}
                                         << QStringList{"setMinimumSize(800,580)", "setSize(800,600)", "centre"}
                                         << ready;
        // x = 2500 lies past the 1920 px screen.
        QTest::newRow("position on a removed monitor is centred")
            << QVariantMap{{"w", 1000}, {"h", 700}, {"x", 2500}, {"y", 100}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1000,700)", "centre"} << ready;
        QTest::newRow("title bar above the screen is centred")
            << QVariantMap{{"w", 1000}, {"h", 700}, {"x", 100}, {"y", -200}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1000,700)", "centre"} << ready;
        // The -8 offset a maximised frame leaves still counts as reachable, and it is kept as
        // stored.
        QTest::newRow("a maximised frame's offset stays reachable")
            << QVariantMap{{"w", 1000}, {"h", 700}, {"x", -8}, {"y", -8}}
            << QStringList{"setMinimumSize(800,580)", "setSize(1000,700)"}
            << (QStringList{"setBounds(-8,-8,1000,700)"} + ready);
    }
    void storedBounds() {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, configureCalls);
        QFETCH(QStringList, readyCalls);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            _store->setValue(it.key(), it.value());
        const WindowSetup::Stored s = WindowSetup::read(PersistenceService(_store.get()));
        WindowSetup::configure(*_window, s);
        QCOMPARE(_window->calls, configureCalls);
        // configure alone leaves the listener not ready; only the ready step sets it.
        QVERIFY(!_listener->ready());
        _window->calls.clear();
        WindowSetup::ready(*_window, s, *_listener);
        QCOMPARE(_window->calls, readyCalls);
        QVERIFY(_listener->ready());
    }

    // The desktop is the box around every screen, so a window stored across
    // two monitors keeps its width.
    void fittedSize_data() {
        QTest::addColumn<QSizeF>("stored");
        QTest::addColumn<QList<WindowRect>>("screens");
        QTest::addColumn<QSizeF>("expected");
        const QList<WindowRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        QTest::newRow("across two screens") << QSizeF(3000, 1000) << two << QSizeF(3000, 1000);
        // The box around both screens runs from x 0 to 3200 and y 0 to 1080, so the size becomes
        // 3200 × 1080.
        QTest::newRow("beyond both") << QSizeF(100000, 100000) << two << QSizeF(3200, 1080);
        // The box runs from y -1200 to 1080, 2280 tall, and is 1920 wide.
        QTest::newRow("a screen above another") << QSizeF(5000, 5000)
                                                << QList<WindowRect>{{0, 0, 1920, 1080}, {0, -1200, 1920, 1200}}
                                                << QSizeF(1920, 2280);
        // The minimum wins over a smaller screen: a 640 × 480 screen still yields 800 × 580.
        QTest::newRow("a screen smaller than the minimum") << QSizeF(1000, 700) << QList<WindowRect>{{0, 0, 640, 480}}
                                                           << QSizeF(800, 580);
        // With no screens there is no upper limit, and only the height is raised to the minimum of
        // 580.
        QTest::newRow("no screen: only the minimum") << QSizeF(100000, 100) << QList<WindowRect>{}
                                                     << QSizeF(100000, 580);
    }
    void fittedSize() {
        QFETCH(QSizeF, stored);
        QFETCH(QList<WindowRect>, screens);
        QFETCH(QSizeF, expected);
        WindowSetup::Stored s;
        s.width = stored.width();
        s.height = stored.height();
        const WindowSetup::Stored f =
            WindowSetup::fitted(s, std::vector<WindowRect>(screens.cbegin(), screens.cend()));
        QCOMPARE(QSizeF(f.width, f.height), expected);
    }

    // The window manager places the window after it is shown, and the
    // toolkit reports that as moves and resizes: they are not the user's.
    // The first geometry other than the set-up's is stored, and from then
    // on every one, even back at the first place.
    void theSetUpsPlacementIsNotStored() {
        // The resize and the move report the set-up's own rect, so nothing is stored.
        placeCentred();
        _window->emitResize();
        _window->emitMove();
        QTest::qWait(AppWindowListener::saveDelayMs + 150);
        QVERIFY(_writes.isEmpty());

        _window->rect = {300, 190, 1000, 700};
        _window->emitMove();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 4, 1000);
        QCOMPARE(keys(), QStringList({"w=1000", "h=700", "x=300", "y=190"}));
        // The first place, once left, is stored like any other when the window returns to it:
        // eight writes in all.
        _window->rect = {460, 190, 1000, 700};
        _window->emitMove();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 8, 1000);
        QCOMPARE(keys(), QStringList({"w=1000", "h=700", "x=460", "y=190"}));
    }

    // Away and back before a save ran (the mini player left at once, full
    // screen and Escape): no save saw the other geometry, yet the way back
    // is the user's and is stored like any other.
    void aReturnIsStoredThoughNoSaveSawTheWayOut() {
        // A 320 × 64 detour and the way back both come within a third of saveDelayMs; the single
        // save records the return.
        placeCentred();
        _window->rect = {460, 190, 320, 64};
        _window->emitResize();
        QTest::qWait(AppWindowListener::saveDelayMs / 3);
        _window->rect = {460, 190, 1000, 700};
        _window->emitResize();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 4, 1000);
        QCOMPARE(keys(), QStringList({"w=1000", "h=700", "x=460", "y=190"}));
    }

    // While the window manager puts its frame round the window, the window
    // system (or the toolkit) can report it for a moment at 0,0, at the size
    // it was given: not a move by the user. Once the window stands at its
    // placement again nothing is stored, and a real move after that is.
    void aMomentAtAnotherPlaceIsNotAMove_data() {
        QTest::addColumn<bool>("fromTheWindowSystem");
        QTest::newRow("the window system's answer") << true;
        QTest::newRow("the toolkit's idea") << false;
    }
    void aMomentAtAnotherPlaceIsNotAMove() {
        QFETCH(bool, fromTheWindowSystem);
        placeCentred();
        // Either the fake reports a placed position of 0,0 while its rect stays at the placement,
        // or the rect itself moves to 0,0.
        if (fromTheWindowSystem)
            _window->placedPosition = {0, 0};
        else
            _window->rect = {0, 0, 1000, 700};
        _window->emitMove();
        // Both go back to the placement before the delayed save runs, so the save finds the window
        // where the set-up put it.
        _window->placedPosition.reset();
        _window->rect = {460, 190, 1000, 700};
        QTest::qWait(AppWindowListener::saveDelayMs + 150);
        // Only w and h, written by placeCentred before _writes was cleared, are in the store.
        QCOMPARE(keys(), QStringList({"w=1000", "h=700"}));
        QVERIFY(_writes.isEmpty());

        _window->rect = {300, 190, 1000, 700};
        _window->emitMove();
        QTRY_COMPARE_WITH_TIMEOUT(_writes.size(), 4, 1000);
        QCOMPARE(keys(), QStringList({"w=1000", "h=700", "x=300", "y=190"}));
    }

    // Reachability is judged per screen, not against their bounding box: y 1050 at x 2000 lies
    // below the 1024 px second screen, though it is within the first screen's height. At x -740
    // only 60 px of an 800 px width shows, while at -680 there are 120 px.
    void reachable_data() {
        QTest::addColumn<WindowRect>("window");
        QTest::addColumn<bool>("expected");
        // Two screens side by side: 1920 x 1080 and, to its right, 1280 x 1024.
        QTest::newRow("inside the first") << WindowRect{100, 100, 800, 600} << true;
        QTest::newRow("inside the second") << WindowRect{2000, 500, 800, 600} << true;
        QTest::newRow("across both") << WindowRect{1800, 100, 800, 600} << true;
        QTest::newRow("below the shorter screen") << WindowRect{2000, 1050, 800, 600} << false;
        QTest::newRow("only 60 px of title bar showing") << WindowRect{-740, 100, 800, 600} << false;
        QTest::newRow("120 px of title bar showing") << WindowRect{-680, 100, 800, 600} << true;
        QTest::newRow("title bar 10 px high on screen") << WindowRect{100, -20, 800, 600} << false;
        QTest::newRow("far away") << WindowRect{-5000, -5000, 800, 600} << false;
    }
    void reachable() {
        QFETCH(WindowRect, window);
        QFETCH(bool, expected);
        const std::vector<WindowRect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
        QCOMPARE(WindowSetup::reachable(window, screens), expected);
    }
};

QTEST_GUILESS_MAIN(TestWindowGeometry)
#include "test_window_geometry.moc"
