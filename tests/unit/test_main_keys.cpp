/*
 * Checks how key events are judged in the main module, in two layers. MainKeyRule::decide maps an
 * Input (key, event kind, modifiers and the search, dialog, full-screen and mini-player flags) to
 * a Result with consumed, action and stop, checked row by row against a data table.
 * GlobalKeyHandlers keeps window-wide handlers: dispatch calls each one and merges their verdicts,
 * and remove takes the id that add returned. As a window's event filter, it blocks only keys some
 * handler stopped, and a consumed key still reaches the filters behind it.
 */
#include "modules/main/main_key_rule.h"
#include "shell/global_key_handlers.h"

#include <QKeyEvent>
#include <QTest>

using Kind = MainKeyRule::Kind;
using Action = MainKeyRule::Action;
Q_DECLARE_METATYPE(MainKeyRule::Input)
Q_DECLARE_METATYPE(MainKeyRule::Action)

namespace {
// Builds a bare input. Kind defaults to press and modifiers to none, and every state flag keeps
// whatever Input's own initialisation gives it, so rows only set the flags they need.
MainKeyRule::Input key(int k, Kind kind = Kind::press, Qt::KeyboardModifiers mods = {}) {
    MainKeyRule::Input in;
    in.key = k;
    in.kind = kind;
    in.modifiers = mods;
    return in;
}
// Takes the input by value, applies one flag change and returns the copy. Nesting two calls
// combines flags, as in with(with(k, open), focused).
MainKeyRule::Input with(MainKeyRule::Input in, void (*change)(MainKeyRule::Input&)) {
    change(in);
    return in;
}
} // namespace

class TestMainKeys : public QObject {
    Q_OBJECT
private slots:
    void rule_data() {
        QTest::addColumn<MainKeyRule::Input>("input");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("stop");
        const auto ctrl = Qt::ControlModifier;
        // These lambdas capture nothing, so each converts to the plain function pointer that
        // with() expects.
        const auto open = [](MainKeyRule::Input& i) { i.searchOpen = true; };
        const auto focused = [](MainKeyRule::Input& i) { i.searchFocused = true; };
        const auto dialog = [](MainKeyRule::Input& i) { i.dialogOpen = true; };
        const auto full = [](MainKeyRule::Input& i) { i.fullscreen = true; };
        const auto fullOpen = [](MainKeyRule::Input& i) { i.fullscreen = i.searchOpen = true; };
        const auto mini = [](MainKeyRule::Input& i) { i.miniPlayer = true; };
        const auto miniOpen = [](MainKeyRule::Input& i) { i.miniPlayer = i.searchOpen = true; };

        // Columns are input, consumed, action, stop. A Ctrl+F or Meta+F press toggles the search
        // whether it is open, focused, shifted or in full screen, and it is always stopped.
        QTest::newRow("ctrl+F toggles") << key(Qt::Key_F, Kind::press, ctrl) << true << Action::toggleSearch << true;
        QTest::newRow("meta+F toggles") << key(Qt::Key_F, Kind::press, Qt::MetaModifier) << true
                                        << Action::toggleSearch << true;
        QTest::newRow("ctrl+F while field focused toggles")
            << with(key(Qt::Key_F, Kind::press, ctrl), focused) << true << Action::toggleSearch << true;
        QTest::newRow("ctrl+F with the search open closes it")
            << with(key(Qt::Key_F, Kind::press, ctrl), open) << true << Action::toggleSearch << true;
        QTest::newRow("meta+F while field focused and search open closes it")
            << with(with(key(Qt::Key_F, Kind::press, Qt::MetaModifier), open), focused) << true
            << Action::toggleSearch << true;
        QTest::newRow("ctrl+shift+F toggles") << key(Qt::Key_F, Kind::press, ctrl | Qt::ShiftModifier) << true
                                              << Action::toggleSearch << true;
        QTest::newRow("ctrl+F in full screen toggles the search, keeps full screen")
            << with(key(Qt::Key_F, Kind::press, ctrl), full) << true << Action::toggleSearch << true;
        // Only a fresh press acts. A held Ctrl+F or Meta+F is neither consumed nor acted on, even
        // with the field focused.
        QTest::newRow("meta+F held while field focused")
            << with(key(Qt::Key_F, Kind::repeat, Qt::MetaModifier), focused) << false << Action::none << false;
        // An open dialog blocks the shortcut entirely, so the dialog gets the key untouched.
        QTest::newRow("ctrl+F under a dialog while field focused")
            << with(with(key(Qt::Key_F, Kind::press, ctrl), focused), dialog) << false << Action::none << false;
        // With no field focused a letter is consumed but does nothing. Once the field has focus
        // the same key is left for it to type.
        QTest::newRow("plain F is a letter") << key(Qt::Key_F) << true << Action::none << false;
        QTest::newRow("plain F in the focused field") << with(key(Qt::Key_F), focused) << false << Action::none
                                                      << false;
        QTest::newRow("ctrl+F held does not toggle again")
            << key(Qt::Key_F, Kind::repeat, ctrl) << false << Action::none << false;
        QTest::newRow("ctrl+F release") << key(Qt::Key_F, Kind::release, ctrl) << false << Action::none << false;
        QTest::newRow("ctrl+F under a dialog") << with(key(Qt::Key_F, Kind::press, ctrl), dialog) << false
                                               << Action::none << false;
        QTest::newRow("escape under a dialog") << with(with(key(Qt::Key_Escape), full), dialog) << false
                                               << Action::none << false;
        QTest::newRow("other ctrl key left") << key(Qt::Key_A, Kind::press, ctrl) << false << Action::none << false;
        // Full screen takes precedence over closing the search: fullOpen sets both flags, yet only
        // exitFullscreen is chosen.
        QTest::newRow("escape in full screen leaves it, search kept")
            << with(key(Qt::Key_Escape), fullOpen) << true << Action::exitFullscreen << true;
        QTest::newRow("escape with search open closes it")
            << with(key(Qt::Key_Escape), open) << true << Action::closeSearch << true;
        // Escape with nothing to undo is still consumed, but not stopped, so focused items still
        // see it.
        QTest::newRow("escape with nothing to do is consumed, not stopped")
            << key(Qt::Key_Escape) << true << Action::none << false;
        QTest::newRow("escape repeat acts not") << with(key(Qt::Key_Escape, Kind::repeat), full) << true
                                                << Action::none << false;
        // A focused field keeps Escape for itself, here ahead of leaving full screen.
        QTest::newRow("escape while field focused") << with(with(key(Qt::Key_Escape), full), focused) << false
                                                    << Action::none << false;
        // With the search closed, every press or repeat is consumed without action.
        QTest::newRow("closed: letter consumed") << key(Qt::Key_A) << true << Action::none << false;
        QTest::newRow("closed: arrow down consumed") << key(Qt::Key_Down) << true << Action::none << false;
        QTest::newRow("closed: repeat consumed") << key(Qt::Key_Down, Kind::repeat) << true << Action::none << false;
        // With the search open, arrows and both Enter keys are left alone, while letters are still
        // consumed unless the field is focused.
        QTest::newRow("open: arrow up left") << with(key(Qt::Key_Up), open) << false << Action::none << false;
        QTest::newRow("open: arrow down repeat left")
            << with(key(Qt::Key_Down, Kind::repeat), open) << false << Action::none << false;
        QTest::newRow("open: enter left") << with(key(Qt::Key_Return), open) << false << Action::none << false;
        QTest::newRow("open: numpad enter left")
            << with(key(Qt::Key_Enter, Kind::press, Qt::KeypadModifier), open) << false << Action::none << false;
        QTest::newRow("open: letter consumed") << with(key(Qt::Key_A), open) << true << Action::none << false;
        QTest::newRow("focused: letter left") << with(with(key(Qt::Key_A), open), focused) << false << Action::none
                                              << false;
        // A shown mini player overrides the rule: nothing is consumed or acted on, even with the
        // search open behind it.
        QTest::newRow("ctrl+F while the mini player is shown")
            << with(key(Qt::Key_F, Kind::press, ctrl), mini) << false << Action::none << false;
        QTest::newRow("escape with the search open behind the mini player")
            << with(key(Qt::Key_Escape), miniOpen) << false << Action::none << false;
        QTest::newRow("letter with the search open behind the mini player")
            << with(key(Qt::Key_A), miniOpen) << false << Action::none << false;
        // Releases are never consumed, whatever the key.
        QTest::newRow("release always left") << key(Qt::Key_A, Kind::release) << false << Action::none << false;
    }
    void rule() {
        QFETCH(MainKeyRule::Input, input);
        QFETCH(bool, consumed);
        QFETCH(Action, action);
        QFETCH(bool, stop);
        // decide is a static call on the input alone, so each row needs no window or state.
        const MainKeyRule::Result r = MainKeyRule::decide(input);
        QCOMPARE(r.consumed, consumed);
        QCOMPARE(r.action, action);
        QCOMPARE(r.stop, stop);
    }

    // Every handler runs on every event, in registration order, whatever an
    // earlier one answered; consumed and stop are each "any".
    void handlersAllRunInOrder() {
        GlobalKeyHandlers handlers;
        QStringList seen;
        handlers.add([&](const QKeyEvent& e) {
            seen << QStringLiteral("a%1").arg(e.type());
            return GlobalKeyHandlers::Verdict{true, false};
        });
        // Keeps b's id so it can be removed later. b never consumes, and it stops only on F.
        const int b = handlers.add([&](const QKeyEvent& e) {
            seen << QStringLiteral("b%1").arg(e.type());
            return GlobalKeyHandlers::Verdict{false, e.key() == Qt::Key_F};
        });
        handlers.add([&](const QKeyEvent& e) {
            seen << QStringLiteral("c%1").arg(e.type());
            return GlobalKeyHandlers::Verdict{};
        });
        const QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
        // The last constructor argument marks this as an auto-repeat. Its type is still KeyPress,
        // so the log records the press number for it.
        const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QString(), true);
        const QKeyEvent release(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier);
        // F press: a consumes and b stops, so the merged verdict has both set, and c still runs
        // after b stops.
        auto v = handlers.dispatch(press);
        QVERIFY(v.consumed && v.stop);
        // G repeat: a still consumes, but b does not stop on G.
        v = handlers.dispatch(repeat);
        QVERIFY(v.consumed && !v.stop);
        handlers.dispatch(release);
        const QString p = QString::number(QEvent::KeyPress), r = QString::number(QEvent::KeyRelease);
        // Nine entries, three per event in add order: the release reaches every handler too.
        QCOMPARE(seen, QStringList({"a" + p, "b" + p, "c" + p, "a" + p, "b" + p, "c" + p, "a" + r, "b" + r, "c" + r}));
        // Removing b leaves a and c running in their original order.
        handlers.remove(b);
        seen.clear();
        handlers.dispatch(press);
        QCOMPARE(seen, QStringList({"a" + p, "c" + p}));
    }

    // Through a real window: a stopped key never reaches the focused item,
    // a consumed one still does.
    void filterStopsOnlyWhatIsStopped() {
        QWindow window;
        // of returns one instance per window. The second call hands back the same pointer rather
        // than a new one.
        GlobalKeyHandlers* handlers = GlobalKeyHandlers::of(&window);
        QCOMPARE(GlobalKeyHandlers::of(&window), handlers);
        // Consumes every key but stops only F, so the two keys sent below separate the two
        // effects.
        handlers->add([](const QKeyEvent& e) { return GlobalKeyHandlers::Verdict{true, e.key() == Qt::Key_F}; });
        // Records each key press it sees and always returns false, so it never blocks anything
        // itself.
        struct Sink : QObject {
            QList<int> keys;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::KeyPress)
                    keys << static_cast<QKeyEvent*>(e)->key();
                return false;
            }
        } sink;
        // Filters run last installed first: this one sees what passes ours.
        window.removeEventFilter(handlers);
        // Reinstalling the handlers after the sink puts them in front of it, so the sink only sees
        // what gets through.
        window.installEventFilter(&sink);
        window.installEventFilter(handlers);
        QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &f);
        QCoreApplication::sendEvent(&window, &down);
        // Ctrl+F was stopped and never reached the sink. Down was only consumed and still reached
        // it.
        QCOMPARE(sink.keys, QList<int>({Qt::Key_Down}));
    }
};

// Provides main, creating the application object the window test needs.
QTEST_MAIN(TestMainKeys)
#include "test_main_keys.moc"
