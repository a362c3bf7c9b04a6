/*
 * Widget tests load TitleBar, or a bare WindowDragArea, from the Sonavell QML module into an 800
 * by 60 QQuickView. A FakeWindowControl is attached to the shared WindowChrome service to record
 * window calls. Each case sends synthetic presses, drags, clicks and double clicks at chosen
 * points, then compares the recorded call names or the middle button's asset and tooltip with the
 * expected ones. Bar attaches the fake when a scene is built and detaches it when the scene ends,
 * so each case works against its own fake.
 */
#include "fake_window_control.h"
#include "utils/service_registry.h"
#include "widgets/window_chrome.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using platform::WindowState;

namespace {

// An 800-px title bar in a window whose calls a fake records. With that
// width the window buttons sit at x 680 (minimise), 720 (maximise), 760
// (close) and the move area ends at x 582.
struct Bar {
    // Declared before the view, so it is destroyed after it and outlives the QML scene that calls
    // into the chrome.
    FakeWindowControl window;
    QQuickView view;
    explicit Bar(WindowState state = WindowState::normal,
                 const QByteArray& qml = "import QtQuick; import Sonavell\n"
                                         "Item { TitleBar { objectName: \"bar\"; width: 800 } }") {
        // The state is set before attaching, so the chrome can read it at attach time;
        // startsFromTheWindowsState relies on this, as it sends no state event.
        window.windowState = state;
        ServiceRegistry::get<WindowChrome>()->setWindowControl(&window);
        // qrc:/ is added to the engine's import paths, where the QML's import statements are
        // looked up.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 60);
        // The component is created separately so its errors can be printed when creation fails.
        QQmlComponent c(view.engine());
        c.setData(qml, QUrl());
        QObject* created = c.create();
        if (!created)
            qWarning() << c.errors();
        // The view takes the already created root and, with SizeRootObjectToView, sizes it to 800
        // by 60.
        view.setContent(QUrl(), &c, created);
        view.show();
    }
    // Detaching leaves the shared service without a pointer to this fake once it is destroyed.
    ~Bar() { ServiceRegistry::get<WindowChrome>()->setWindowControl(nullptr); }
    QQuickItem* find(const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }
};

// Press, move past the drag threshold in small steps, release.
void drag(QWindow* w, QPoint from, QPoint by) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Eight steps of one eighth each: for a move of (0, -40) that is 5 px per step, 5 ms apart, so
    // the drag threshold is crossed gradually.
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(w, from + by * i / steps, 5);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
}

} // namespace

class TestTitleBar : public QObject {
    Q_OBJECT
private slots:
    // Settings are cleared so nothing one case stores reaches the next.
    void init() { QSettings().clear(); }

    // Where the pointer goes and what it does there -> the window calls made.
    void gestures_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("calls");
        const int normal = int(WindowState::normal);
        const int maximized = int(WindowState::maximized);
        const QString resize = QStringLiteral("startSystemResize(%1)");
        // y 4 lies in the top resize band and y 15 below it; x 3 and 797 are the corners, and x
        // 780 is on Close (760 to 800).
        QTest::newRow("identity drag moves") << QPoint(40, 15) << "drag" << normal << QStringList{"startSystemMove"};
        QTest::newRow("empty bar drag moves") << QPoint(400, 20) << "drag" << normal << QStringList{"startSystemMove"};
        QTest::newRow("identity double click maximises")
            << QPoint(40, 15) << "double" << normal << QStringList{"maximize"};
        QTest::newRow("identity double click unmaximises")
            << QPoint(40, 15) << "double" << maximized << QStringList{"unmaximize"};
        QTest::newRow("identity click does nothing") << QPoint(40, 15) << "click" << normal << QStringList{};
        // The band takes precedence over the buttons: at y 4 a drag over Close resizes and a click
        // does nothing.
        QTest::newRow("band drag resizes the top")
            << QPoint(300, 4) << "drag" << normal << QStringList{resize.arg(int(platform::WindowEdge::top))};
        QTest::newRow("band over a button resizes")
            << QPoint(780, 4) << "drag" << normal << QStringList{resize.arg(int(platform::WindowEdge::top))};
        QTest::newRow("top-left corner drag")
            << QPoint(3, 3) << "drag" << normal << QStringList{resize.arg(int(platform::WindowEdge::topLeft))};
        QTest::newRow("top-right corner drag")
            << QPoint(797, 3) << "drag" << normal << QStringList{resize.arg(int(platform::WindowEdge::topRight))};
        QTest::newRow("band double click maximises vertically")
            << QPoint(300, 4) << "double" << normal << QStringList{"maximizeVertically"};
        // Only the band between the corners maximises vertically on a double click.
        QTest::newRow("corner double click does nothing") << QPoint(3, 3) << "double" << normal << QStringList{};
        QTest::newRow("click at y 4 over Close does nothing") << QPoint(780, 4) << "click" << normal << QStringList{};
        QTest::newRow("click at y 15 on Close closes") << QPoint(780, 15) << "click" << normal << QStringList{"close"};
        QTest::newRow("Minimize") << QPoint(700, 15) << "click" << normal << QStringList{"minimize"};
        QTest::newRow("Maximize") << QPoint(740, 15) << "click" << normal << QStringList{"maximize"};
        QTest::newRow("Restore") << QPoint(740, 15) << "click" << maximized << QStringList{"unmaximize"};
    }
    void gestures() {
        QFETCH(QPoint, at);
        QFETCH(QString, gesture);
        QFETCH(int, state);
        QFETCH(QStringList, calls);
        Bar bar{WindowState(state)};
        // Events are only sent once the view is exposed, and calls made while the scene was being
        // set up are dropped first.
        QVERIFY(QTest::qWaitForWindowExposed(&bar.view));
        bar.window.calls.clear();
        if (gesture == "drag")
            drag(&bar.view, at, QPoint(0, -40));
        else if (gesture == "double")
            QTest::mouseDClick(&bar.view, Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(&bar.view, Qt::LeftButton, {}, at);
        // The short wait lets the gesture's handling finish before the comparison.
        QTest::qWait(50);
        QCOMPARE(bar.window.calls, calls);
    }

    // The middle button after a run of window states, each reported by a
    // state event: its asset and tooltip.
    void middleButton_data() {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("tooltip");
        const int n = int(WindowState::normal), mx = int(WindowState::maximized), mn = int(WindowState::minimized),
                  fs = int(WindowState::fullScreen);
        const QString maximizeAsset = "assets/icons/titlebar/maximize.svg";
        const QString restoreAsset = "assets/icons/titlebar/restore.svg";
        QTest::newRow("normal") << QList<int>{n} << maximizeAsset << "Maximize";
        QTest::newRow("maximised") << QList<int>{mx} << restoreAsset << "Restore";
        QTest::newRow("maximised then restored") << QList<int>{mx, n} << maximizeAsset << "Maximize";
        // Minimising while maximised keeps Restore; full screen after maximised shows Maximize, as
        // full screen does not count as maximised here.
        QTest::newRow("minimised while maximised") << QList<int>{mx, mn} << restoreAsset << "Restore";
        QTest::newRow("maximised, minimised, back maximised")
            << QList<int>{mx, mn, mx} << restoreAsset << "Restore";
        QTest::newRow("maximised, minimised, back normal") << QList<int>{mx, mn, n} << maximizeAsset << "Maximize";
        QTest::newRow("full screen") << QList<int>{mx, fs} << maximizeAsset << "Maximize";
    }
    void middleButton() {
        QFETCH(QList<int>, states);
        QFETCH(QString, asset);
        QFETCH(QString, tooltip);
        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.view));
        // Each state is stored on the fake and then reported with a state event, in order.
        for (int s : states) {
            bar.window.windowState = WindowState(s);
            bar.window.emitStateChange();
        }
        QQuickItem* button = bar.find("maximizeButton");
        QVERIFY(button);
        QCOMPARE(button->property("asset").toString(), asset);
        QCOMPARE(button->property("tooltip").toString(), tooltip);
    }

    // A window that is already maximised when the bar appears offers Restore.
    void startsFromTheWindowsState() {
        Bar bar(WindowState::maximized);
        QCOMPARE(bar.find("maximizeButton")->property("tooltip").toString(), QStringLiteral("Restore"));
    }

    // The drag area moves the window on a drag only; its content keeps
    // clicks, and a double click moves nothing.
    void dragAreaLeavesTheContentItsClicks_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("drag") << "drag" << 0 << QStringList{"startSystemMove"};
        QTest::newRow("click") << "click" << 1 << QStringList{};
        QTest::newRow("double click") << "double" << -1 << QStringList{};
    }
    void dragAreaLeavesTheContentItsClicks() {
        QFETCH(QString, gesture);
        QFETCH(int, clicks);
        QFETCH(QStringList, calls);
        // A WindowDragArea covering a MouseArea that counts its clicks, to test what the drag area
        // passes through to its content.
        Bar scene(WindowState::normal, R"(import QtQuick; import Sonavell
            Item { WindowDragArea { width: 200; height: 60
                MouseArea { objectName: "content"; property int clicks: 0; width: 200; height: 60
                            onClicked: clicks++ } } })");
        QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
        scene.window.calls.clear();
        if (gesture == "drag")
            drag(&scene.view, {50, 30}, {40, 0});
        else if (gesture == "double")
            QTest::mouseDClick(&scene.view, Qt::LeftButton, {}, {50, 30});
        else
            QTest::mouseClick(&scene.view, Qt::LeftButton, {}, {50, 30});
        QTest::qWait(50);
        QCOMPARE(scene.window.calls, calls);
        // The count comes from the content's clicks property, which its onClicked handler
        // increments.
        const int got = scene.find("content")->property("clicks").toInt();
        // How many clicks a double click makes is the content's business.
        if (clicks < 0)
            QVERIFY(got >= 1);
        else
            QCOMPARE(got, clicks);
    }

    // Detached chrome stops listening: a later event must not reach it.
    void detachStopsListening() {
        // Works on the shared chrome directly, with no view or QML.
        FakeWindowControl window;
        WindowChrome& chrome = *ServiceRegistry::get<WindowChrome>();
        chrome.setWindowControl(&window);
        // Attached and immediately detached; after this neither state events nor window calls
        // should pass between the chrome and the fake.
        chrome.setWindowControl(nullptr);
        window.windowState = WindowState::maximized;
        window.emitStateChange();
        QVERIFY(!chrome.maximized());
        chrome.maximize();
        QVERIFY(window.calls.isEmpty());
    }
};

QTEST_MAIN(TestTitleBar)
#include "test_title_bar.moc"
