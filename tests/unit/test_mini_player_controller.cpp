#include "fake_window_control.h"
#include "modules/miniplayer/mini_player_controller.h"
#include "state/app_state.h"
#include "state/persistence_service.h"
#include "state/settings_store.h"

#include <QTest>

#include <memory>

using platform::WindowRect;
using platform::WindowState;

namespace {
// The main window before entry; while maximised the window reports the
// screen's geometry until it has answered the restore.
const WindowRect mainRect{50, 60, 1000, 700};
const WindowRect screenRect{0, 0, 1920, 1080};

const QStringList audioGeometry{"setResizable(true)", "setAspectRatio(0)", "setMinimumSize(260,64)",
                                "setMaximumSize(560,64)", "setAlwaysOnTop(true)"};
const QStringList videoGeometry{"setResizable(true)", "setAspectRatio(1.77778)", "setMinimumSize(280,158)",
                                "setMaximumSize(1280,720)", "setAlwaysOnTop(true)"};
// AppState.exitMiniPlayer's calls before the main bounds.
const QStringList leaving{"setAlwaysOnTop(false)", "setResizable(true)", "setAspectRatio(0)",
                          "setMinimumSize(800,580)", "setMaximumSize(32768,32768)"};
} // namespace

// The window calls of entering, switching mode and leaving, against a fake
// window that answers state requests only when the test says so.
class TestMiniPlayerController : public QObject {
    Q_OBJECT

    SettingsStore* _store = nullptr;
    std::unique_ptr<FakeWindowControl> _window;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<MiniPlayerController> _mini;

    // The window answers a pending restore: normal state at the main geometry.
    void answerRestore() {
        _window->windowState = WindowState::normal;
        _window->rect = mainRect;
        _window->emitStateChange();
    }

private slots:
    void init() {
        _store = new SettingsStore();
        _store->clear();
        _window = std::make_unique<FakeWindowControl>();
        _window->rect = mainRect;
        _window->statesAnswerLater = true;
        _state = std::make_unique<AppState>();
        _state->setPersistence(std::make_unique<PersistenceService>(_store));
        _state->setWindowControl(_window.get());
        _mini = std::make_unique<MiniPlayerController>();
        _mini->setWindowControl(_window.get());
        _mini->setAppState(_state.get());
        _mini->setSettingsStore(_store);
    }
    void cleanup() {
        _mini.reset();
        _state.reset();
        _window.reset();
        delete _store;
    }

    void callLog_data() {
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<bool>>("switches");
        QTest::addColumn<QStringList>("expected");

        const QStringList restoreNormal = leaving + QStringList{"setBounds(50,60,1000,700)"};
        const QStringList restoreMaximized = restoreNormal + QStringList{"maximize"};

        QTest::newRow("normal, no stored position: keeps the top-left corner")
            << false << QVariant() << QList<bool>{}
            << audioGeometry + QStringList{"setBounds(50,60,320,64)"} + restoreNormal;
        QTest::newRow("normal, reachable stored position")
            << false << QVariant(QPointF(300, 400)) << QList<bool>{}
            << audioGeometry + QStringList{"setBounds(300,400,320,64)"} + restoreNormal;
        QTest::newRow("normal, stored position on no screen counts as none")
            << false << QVariant(QPointF(5000, 5000)) << QList<bool>{}
            << audioGeometry + QStringList{"setBounds(50,60,320,64)"} + restoreNormal;
        QTest::newRow("maximised: unmaximised first, maximised again on leaving")
            << true << QVariant() << QList<bool>{}
            << QStringList{"unmaximize"} + audioGeometry + QStringList{"setBounds(50,60,320,64)"} + restoreMaximized;
        QTest::newRow("maximised, audio to video to audio, then leaving")
            << true << QVariant() << QList<bool>{true, false}
            << QStringList{"unmaximize"} + audioGeometry + QStringList{"setBounds(50,60,320,64)"} + videoGeometry +
                   QStringList{"setBounds(50,60,320,180)"} + audioGeometry + QStringList{"setBounds(50,60,320,64)"} +
                   restoreMaximized;
    }
    void callLog() {
        QFETCH(bool, maximized);
        QFETCH(QVariant, stored);
        QFETCH(QList<bool>, switches);
        QFETCH(QStringList, expected);

        if (stored.isValid())
            PersistenceService(_store).saveMiniPlayerPosition(stored.toPointF());
        if (maximized) {
            _window->windowState = WindowState::maximized;
            _window->rect = screenRect;
        }
        _state->enterMiniPlayer();
        _mini->enter();
        if (maximized) {
            // Nothing is read or applied before the window says it is normal:
            // its geometry is still the screen's.
            QCoreApplication::processEvents();
            QCOMPARE(_window->calls, QStringList{"unmaximize"});
            answerRestore();
        }
        QTRY_VERIFY(_mini->applied());
        for (bool video : switches) {
            _mini->setVideo(video);
            const qsizetype before = _window->calls.size();
            QTRY_VERIFY(_window->calls.size() > before);
        }
        const WindowRect mini = _window->rect;
        _mini->restore();

        QCOMPARE(_window->calls, expected);
        QVERIFY(!_state->miniPlayer());
        QCOMPARE(PersistenceService(_store).loadMiniPlayerPosition(), std::optional(QPointF(mini.x, mini.y)));
    }

    // Several flips within one turn apply once, for the mode they end in; a
    // flip back to the applied mode applies nothing.
    void switchesCoalesce() {
        _state->enterMiniPlayer();
        _mini->enter();
        QTRY_VERIFY(_mini->applied());
        _window->calls.clear();
        _mini->setVideo(true);
        _mini->setVideo(false);
        QTest::qWait(20);
        QCOMPARE(_window->calls, QStringList{});
        _mini->setVideo(true);
        QTRY_COMPARE(_window->calls, videoGeometry + QStringList{"setBounds(50,60,320,180)"});
    }

    // Qt's position still lags behind the window manager's placement: the
    // window opens, and leaving puts the main window back, where the window
    // system has it, never where Qt believes it is.
    void placedWhereTheWindowSystemHasIt_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("opened");
        QTest::newRow("audio bar") << false << "setBounds(560,240,320,64)";
        QTest::newRow("video window") << true << "setBounds(560,240,320,180)";
    }
    void placedWhereTheWindowSystemHasIt() {
        QFETCH(bool, video);
        QFETCH(QString, opened);
        _window->rect = {0, 0, 1000, 700};
        _window->placedPosition = std::pair(560.0, 240.0);
        _mini->setVideo(video);
        _state->enterMiniPlayer();
        _mini->enter();
        QTRY_VERIFY(_mini->applied());
        QCOMPARE(_window->calls.last(), opened);
        QCOMPARE(_mini->mainPosition(), std::optional(QPointF(560, 240)));
        _window->calls.clear();
        _mini->restore();
        QCOMPARE(_window->calls.last(), QStringLiteral("setBounds(560,240,1000,700)"));
        QCOMPARE(PersistenceService(_store).loadMiniPlayerPosition(), std::optional(QPointF(560, 240)));
    }

    // Leaving before the window answered the restore: the fallback geometry,
    // and the late answer applies nothing any more.
    void restoreBeforeTheMainGeometryWasRead() {
        _window->windowState = WindowState::maximized;
        _window->rect = screenRect;
        _state->enterMiniPlayer();
        _mini->enter();
        _mini->restore();
        const QStringList fallback{"setBounds(100,100,800,600)", "maximize"};
        QCOMPARE(_window->calls, QStringList{"unmaximize"} + leaving + fallback);
        _window->calls.clear();
        answerRestore();
        QTest::qWait(20);
        QCOMPARE(_window->calls, QStringList{});
        QVERIFY(!_mini->applied());
    }

    // The window manager reports the normal state before it has given the
    // old size back (openbox does): the size read is the one that follows.
    void stateAnsweredBeforeTheSize() {
        _window->windowState = WindowState::maximized;
        _window->rect = screenRect;
        _state->enterMiniPlayer();
        _mini->enter();
        _window->windowState = WindowState::normal;
        _window->emitStateChange();
        QTest::qWait(20);
        QVERIFY(!_mini->applied());
        QCOMPARE(_window->calls, QStringList{"unmaximize"});
        _window->rect = mainRect;
        _window->emitResize();
        QTRY_VERIFY(_mini->applied());
        _window->calls.clear();
        _mini->restore();
        QCOMPARE(_window->calls, (leaving + QStringList{"setBounds(50,60,1000,700)", "maximize"}));
    }

    // Entered from video full screen: the window says "normal" as soon as it
    // is asked to leave full screen, still at the screen's size; the size
    // read is the one the window manager gives back after.
    void enteredFromVideoFullScreen() {
        _window->statesAnswerLater = false;
        _state->toggleVideoFullscreen();
        _window->rect = screenRect;
        _state->enterMiniPlayer();
        QCOMPARE(_window->windowState, WindowState::normal);
        _mini->enter();
        QTest::qWait(20);
        QVERIFY(!_mini->applied());
        _window->rect = mainRect;
        _window->emitResize();
        QTRY_VERIFY(_mini->applied());
        _window->calls.clear();
        _mini->restore();
        QCOMPARE(_window->calls, (leaving + QStringList{"setBounds(50,60,1000,700)"}));
    }

    // A window manager that never answers costs the cap, not the mini player.
    void unansweredRestoreGivesUpAfterTheCap() {
        _window->windowState = WindowState::maximized;
        _state->enterMiniPlayer();
        _mini->enter();
        QTest::qWait(500);
        QVERIFY(!_mini->applied());
        QTRY_VERIFY_WITH_TIMEOUT(_mini->applied(), 2000);
    }

    // The controller going away mid-wait (the shell closed) leaves the late
    // answer nothing to touch.
    void destroyedDuringTheWait() {
        _window->windowState = WindowState::maximized;
        _mini->enter();
        _mini.reset();
        _window->calls.clear();
        answerRestore();
        QTest::qWait(20);
        QCOMPARE(_window->calls, QStringList{});
    }
};

QTEST_MAIN(TestMiniPlayerController)
#include "test_mini_player_controller.moc"
