/*
 * Feeds sequences of wheel deltas into one WheelVolume and checks the volume after each event to
 * within 1e-9. The object carries a partial notch from one call to the next, so every row starts
 * with a fresh object and the order within a row matters. next takes the volume and a vertical
 * delta, nextAnyDirection takes both axes, and reset drops the partial notch.
 */
#include "modules/main/mediabar/wheel_volume.h"

#include <QtTest>

// Wheel events to volume: Qt's sign (positive is up, raising the volume),
// notches of 120 units, touchpad deltas adding up to a notch, the ends.
class TestWheelVolume : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<double>>("volumes");

        // Each whole notch of 120 units moves the volume by 0.05.
        QTest::newRow("one notch down lowers") << 0.5 << QList<int>{-120} << QList<double>{0.45};
        QTest::newRow("one notch up raises") << 0.5 << QList<int>{120} << QList<double>{0.55};
        QTest::newRow("horizontal only does nothing") << 0.5 << QList<int>{0} << QList<double>{0.5};
        // -40 and -40 leave the volume alone; the third -40 completes -120 and steps down.
        QTest::newRow("three thirds make one notch")
            << 0.5 << QList<int>{-40, -40, -40} << QList<double>{0.5, 0.5, 0.45};
        // Eight deltas of 30: the fourth completes 120 and steps, and the eighth completes a
        // second notch.
        QTest::newRow("a swipe of small deltas steps once per notch")
            << 0.5 << QList<int>{30, 30, 30, 30, 30, 30, 30, 30}
            << QList<double>{0.5, 0.5, 0.5, 0.55, 0.55, 0.55, 0.55, 0.6};
        // The 40 upward drops the held -100 but keeps itself, so 40 + 80 = 120 steps up; if the
        // -100 were kept, the sum would be 20 and nothing would move.
        QTest::newRow("turning back drops the partial notch")
            << 0.5 << QList<int>{-100, 40, 80} << QList<double>{0.5, 0.5, 0.55};
        // -240 in one event moves one step to 0.45, not two; the next -120 moves to 0.4.
        QTest::newRow("a double notch in one event steps once")
            << 0.5 << QList<int>{-240, -120} << QList<double>{0.45, 0.4};
        // 0.02 - 0.05 clamps to 0, and a further notch leaves it at 0.
        QTest::newRow("clamps at zero") << 0.02 << QList<int>{-120, -120} << QList<double>{0.0, 0.0};
        QTest::newRow("clamps at one") << 0.98 << QList<int>{120, 120} << QList<double>{1.0, 1.0};
    }
    void steps() {
        QFETCH(double, start);
        QFETCH(QList<int>, deltas);
        QFETCH(QList<double>, volumes);
        WheelVolume wheel;
        double volume = start;
        for (qsizetype i = 0; i < deltas.size(); ++i) {
            volume = wheel.next(volume, deltas[i]);
            QVERIFY2(qAbs(volume - volumes[i]) < 1e-9,
                     qPrintable(QStringLiteral("event %1: %2, expected %3").arg(i).arg(volume).arg(volumes[i])));
        }
    }

    // The video view: only a downward turn lowers, so a horizontal-only
    // scroll raises by whole notches of its horizontal size.
    void anyDirection_data() {
        QTest::addColumn<QList<QPoint>>("deltas");
        QTest::addColumn<QList<double>>("volumes");
        QTest::newRow("down lowers") << QList<QPoint>{{0, -120}} << QList<double>{0.45};
        QTest::newRow("up raises") << QList<QPoint>{{0, 120}} << QList<double>{0.55};
        QTest::newRow("right only raises") << QList<QPoint>{{120, 0}} << QList<double>{0.55};
        QTest::newRow("left only raises too") << QList<QPoint>{{-120, 0}} << QList<double>{0.55};
        // Horizontal deltas accumulate across events too: 60 + 60 makes one notch.
        QTest::newRow("horizontal halves add up to one notch")
            << QList<QPoint>{{60, 0}, {60, 0}} << QList<double>{0.5, 0.55};
        // With both axes present only the vertical -120 counts, and it lowers the volume.
        QTest::newRow("vertical wins over horizontal") << QList<QPoint>{{120, -120}} << QList<double>{0.45};
        QTest::newRow("no delta at all") << QList<QPoint>{{0, 0}} << QList<double>{0.5};
    }
    void anyDirection() {
        QFETCH(QList<QPoint>, deltas);
        QFETCH(QList<double>, volumes);
        WheelVolume wheel;
        double volume = 0.5;
        for (qsizetype i = 0; i < deltas.size(); ++i) {
            volume = wheel.nextAnyDirection(volume, deltas[i].x(), deltas[i].y());
            QVERIFY2(qAbs(volume - volumes[i]) < 1e-9,
                     qPrintable(QStringLiteral("event %1: %2, expected %3").arg(i).arg(volume).arg(volumes[i])));
        }
    }

    // 100 alone is held below a notch. After reset a second 100 is held again, where 200 would
    // have stepped, so the first was dropped; then 100 + 20 = 120 steps.
    void resetForgetsAPartialNotch() {
        WheelVolume wheel;
        QCOMPARE(wheel.next(0.5, 100), 0.5);
        wheel.reset();
        QCOMPARE(wheel.next(0.5, 100), 0.5);
        QVERIFY(qAbs(wheel.next(0.5, 20) - 0.55) < 1e-9);
    }
};

QTEST_GUILESS_MAIN(TestWheelVolume)
#include "test_wheel_volume.moc"
