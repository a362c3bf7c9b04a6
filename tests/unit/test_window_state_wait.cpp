#include "await_task.h"
#include "fake_window_control.h"
#include "platform/window_state_wait.h"

#include <QElapsedTimer>
#include <QTest>

using platform::WindowState;

Q_DECLARE_METATYPE(WindowState)

// Waiting for the window's answer to a state request.
class TestWindowStateWait : public QObject {
    Q_OBJECT

private slots:
    void wait_data() {
        QTest::addColumn<WindowState>("now");
        // States the window reports after the wait began, one event each.
        QTest::addColumn<QList<WindowState>>("reports");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("waitsForTheCap");

        QTest::newRow("already there") << WindowState::normal << QList<WindowState>{} << true << false;
        QTest::newRow("answered later") << WindowState::maximized << QList<WindowState>{WindowState::normal} << true
                                        << false;
        QTest::newRow("another state first, then the one asked for")
            << WindowState::maximized << QList<WindowState>{WindowState::minimized, WindowState::normal} << true
            << false;
        QTest::newRow("only other states: gives up at the cap")
            << WindowState::maximized << QList<WindowState>{WindowState::fullScreen} << false << true;
        QTest::newRow("no answer at all") << WindowState::maximized << QList<WindowState>{} << false << true;
    }
    void wait() {
        QFETCH(WindowState, now);
        QFETCH(QList<WindowState>, reports);
        QFETCH(bool, reached);
        QFETCH(bool, waitsForTheCap);

        FakeWindowControl window;
        window.windowState = now;
        // The window manager answers on a later turn of the event loop.
        for (int i = 0; i < reports.size(); ++i)
            QTimer::singleShot(10 * (i + 1), [&window, s = reports[i]] {
                window.windowState = s;
                window.emitStateChange();
            });
        // The answered rows get a cap far beyond their answer, so that a wait
        // that sat out its cap shows even on a machine busy enough to stall
        // the test for a while.
        const auto cap = std::chrono::milliseconds(waitsForTheCap ? 300 : 5000);
        QElapsedTimer clock;
        clock.start();
        const bool result = TestAsync::await(
            waitForWindowState(window, [](WindowState s) { return s == WindowState::normal; }, cap));
        QCOMPARE(result, reached);
        // The cap's timer is a coarse one, which may fire up to 5 % early;
        // the answered rows return long before theirs.
        if (waitsForTheCap)
            QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        else
            QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        // The wait's listener is gone: a later event reaches nobody.
        window.emitStateChange();
    }
};

QTEST_MAIN(TestWindowStateWait)
#include "test_window_state_wait.moc"
