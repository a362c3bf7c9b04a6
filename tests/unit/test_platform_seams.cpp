/*
 * Tests how the Linux window control sits between the app and Qt, plus the timer-resolution
 * choice. Each window test builds a QWindow and wraps it in a LinuxWindowControl. Where listener
 * calls matter, it registers a Recorder. It then drives the window through the control or around
 * it and checks Qt's window, the X server or the recorded events. The X11 cases skip unless an xcb
 * connection is present. The X11 cases read server state directly or through xprop.
 */
#include "platform/linux/linux_window_control.h"
#include "platform/timer_resolution.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>

namespace {
// Records each listener callback as a word, in arrival order, so a test can compare the exact
// sequence or check that none came.
struct Recorder : platform::WindowEvents {
    QStringList events;
    void onWindowMove() override { events << "move"; }
    void onWindowResize() override { events << "resize"; }
    void onWindowClose() override { events << "close"; }
};
} // namespace

class TestPlatformSeams : public QObject {
    Q_OBJECT
private slots:
    void desiredResolution_data() {
        QTest::addColumn<quint32>("finest");
        QTest::addColumn<quint32>("expected");
        // The row names give the units: 10000 is 1 ms. A finer step is raised to 1 ms, a coarser
        // one is kept, and 0 means no answer and also gives 1 ms.
        QTest::newRow("0.5 ms offered: 1 ms asked") << 5000u << 10000u;
        QTest::newRow("coarser than 1 ms: the finest step") << 15625u << 15625u;
        QTest::newRow("no answer: 1 ms") << 0u << 10000u;
        QTest::newRow("exactly 1 ms") << 10000u << 10000u;
    }
    void desiredResolution() {
        QFETCH(quint32, finest);
        QFETCH(quint32, expected);
        QCOMPARE(platform::desiredResolution(std::uint32_t(finest)), std::uint32_t(expected));
    }

    void closeIsInterceptedOnlyWhenAsked() {
        QWindow window;
        LinuxWindowControl control(&window);
        Recorder recorder;
        control.addListener(&recorder);

        // With prevent-close off, the close event stays accepted and listeners hear nothing.
        QCloseEvent passed;
        QCoreApplication::sendEvent(&window, &passed);
        QVERIFY(passed.isAccepted());
        QCOMPARE(recorder.events, QStringList());

        // Once prevent-close is on, the close is refused and reported to listeners as "close".
        control.setPreventClose(true);
        QCloseEvent held;
        QCoreApplication::sendEvent(&window, &held);
        QVERIFY(!held.isAccepted());
        QCOMPARE(recorder.events, QStringList{"close"});
    }

    void movesAndResizesReachListeners() {
        QWindow window;
        window.setGeometry(10, 10, 300, 200);
        LinuxWindowControl control(&window);
        Recorder recorder;
        control.addListener(&recorder);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Clears whatever showing and exposing produced, so only the effects of setBounds are
        // counted.
        recorder.events.clear();
        control.setBounds({40, 50, 320, 240});
        // Geometry changes come back from the window system asynchronously, so both are polled,
        // and their relative order is not asserted.
        QTRY_VERIFY(recorder.events.contains("resize"));
        QTRY_VERIFY(recorder.events.contains("move"));
        QCOMPARE(control.geometry(), (platform::WindowRect{40, 50, 320, 240}));
        control.removeListener(&recorder);
        recorder.events.clear();
        control.setSize(400, 300);
        // Waits long enough for late events: after removeListener, the recorder must stay empty.
        QTest::qWait(100);
        QCOMPARE(recorder.events, QStringList());
    }

    // The position to store is the one the X server has, even while Qt
    // still holds an older one: a window manager may place the window
    // without Qt ever hearing of it.
    void placedGeometryTellsWhereTheServerHasTheWindow() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            QSKIP("needs an X11 display");
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(10, 10, 300, 200);
        LinuxWindowControl control(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(control.placedGeometry(), (platform::WindowRect{10, 10, 300, 200}));

        // Moved behind Qt's back; no event is handled before the reading.
        xcb_connection_t* c = x11->connection();
        // xcb takes device pixels. Scaling by the pixel ratio makes placedGeometry, which reads in
        // logical units, report 230,140.
        const uint32_t to[] = {uint32_t(window.devicePixelRatio() * 230), uint32_t(window.devicePixelRatio() * 140)};
        xcb_configure_window(c, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(c);
        // Qt still holds 10,10, so the new position can only come from asking the server.
        QCOMPARE(window.position(), QPoint(10, 10));
        QCOMPARE(control.placedGeometry(), (platform::WindowRect{230, 140, 300, 200}));
    }

    // Centring places the size the window will really have, not a size it
    // was asked for and never takes: a negative width once centred the
    // window half off the screen.
    void centreUsesTheSizeTheWindowTakes_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QSize>("taken");
        // Used as "no maximum", so only the minimum of 800x580 applies.
        const QSize none((1 << 24) - 1, (1 << 24) - 1); // a Qt window's largest
        // The width below zero is raised to the 800 minimum while the height of 600 stays, so
        // centring must use 800x600.
        QTest::newRow("negative width") << QSize(-500, 600) << none << QSize(800, 600);
        QTest::newRow("below the minimum") << QSize(640, 400) << none << QSize(800, 580);
        QTest::newRow("above the maximum") << QSize(1500, 900) << QSize(1000, 700) << QSize(1000, 700);
        QTest::newRow("within the limits") << QSize(1000, 700) << none << QSize(1000, 700);
    }
    void centreUsesTheSizeTheWindowTakes() {
        QFETCH(QSize, asked);
        QFETCH(QSize, maximum);
        QFETCH(QSize, taken);
        QWindow window;
        LinuxWindowControl control(&window);
        control.setMinimumSize(800, 580);
        control.setMaximumSize(maximum.width(), maximum.height());
        window.resize(asked);
        control.centre();
        // A window that has no screen is centred on the primary screen's available area.
        const QRect area = (window.screen() ? window.screen() : QGuiApplication::primaryScreen())->availableGeometry();
        const QPoint offCentre = QRect(window.position(), taken).center() - area.center();
        // Allows two pixels for halving an odd difference between the area and the window.
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 off the centre").arg(offCentre.x()).arg(offCentre.y())));
    }

    void resizableOffPinsTheSize() {
        QWindow window;
        window.resize(500, 400);
        LinuxWindowControl control(&window);
        control.setMinimumSize(300, 200);
        control.setResizable(false);
        // Turning resizing off pins both limits to the current 500x400, overriding the 300x200
        // minimum.
        QCOMPARE(window.minimumSize(), QSize(500, 400));
        QCOMPARE(window.maximumSize(), QSize(500, 400));
        control.setResizable(true);
        // Turning it back on restores the stored minimum rather than the pinned size.
        QCOMPARE(window.minimumSize(), QSize(300, 200));
    }

    // The aspect lives in WM_NORMAL_HINTS, which Qt writes afresh on every
    // size or constraint change: it has to survive each of them, and go
    // when set to none.
    void aspectSurvivesQtRewritingTheHints() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display");
        QWindow window;
        window.resize(320, 180);
        LinuxWindowControl control(&window);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto hints = [&window] {
            QProcess p;
            p.start(QStringLiteral("xprop"), {"-id", QString::number(window.winId()), "WM_NORMAL_HINTS"});
            p.waitForFinished(5000);
            return QString::fromLocal8Bit(p.readAllStandardOutput());
        };
        control.setAspectRatio(16.0 / 9.0);
        // xprop prints the ratio as integers, here 16/9 scaled to 16000/9000.
        QTRY_VERIFY2(hints().contains("aspect ratio: 16000/9000"), qPrintable(hints()));
        control.setMinimumSize(280, 158);
        control.setMaximumSize(1280, 720);
        control.setSize(400, 225);
        // Each of these calls makes Qt write the normal hints again.
        control.setAlwaysOnTop(true);
        // Waiting until the new minimum appears proves a rewrite happened before the aspect is
        // checked again.
        QTRY_VERIFY2(hints().contains("minimum size: 280 by 158"), qPrintable(hints()));
        QVERIFY2(hints().contains("aspect ratio: 16000/9000"), qPrintable(hints()));
        // A ratio of 0 means none: the aspect must vanish while the minimum written with it stays.
        control.setAspectRatio(0);
        QTRY_VERIFY2(!hints().contains("aspect ratio"), qPrintable(hints()));
        QVERIFY2(hints().contains("minimum size: 280 by 158"), qPrintable(hints()));
    }
};

// Creates the GUI application object that the windows and screens need.
QTEST_MAIN(TestPlatformSeams)
#include "test_platform_seams.moc"
