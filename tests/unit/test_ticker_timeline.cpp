/*
 * Unit tests step a TickerTimeline by hand instead of with a real clock. Each case sets the text
 * and available widths, then calls configure, marks the start wait over and advances by
 * milliseconds. It then checks the resulting form, offset, run distance and duration. Until
 * configure succeeds, text wider than its box stays in ellipsis form. A run only moves after
 * startWaitOver, and a width change pauses it but never restarts it.
 */
#include "widgets/ui/ticker/ticker_timeline.h"

#include <QtTest>

#include <cmath>

using Form = TickerTimeline::Form;

// The marquee's geometry and timing, stepped by hand.
class TestTickerTimeline : public QObject {
    Q_OBJECT

    static TickerTimeline make(qreal text, qreal box) {
        // Setting both widths decides the form before any configure call: text wider than the box
        // gives ellipsis, text that fits gives plain.
        TickerTimeline t;
        t.setTextWidth(text);
        t.setAvailableWidth(box);
        return t;
    }

private slots:
    void fittingTextIsNeverAnimated_data() {
        QTest::addColumn<qreal>("text");
        QTest::addColumn<qreal>("box");
        QTest::newRow("narrower") << 80.0 << 200.0;
        QTest::newRow("exactly as wide") << 200.0 << 200.0;
    }
    void fittingTextIsNeverAnimated() {
        QFETCH(qreal, text);
        QFETCH(qreal, box);
        TickerTimeline t = make(text, box);
        QVERIFY(!t.needsConfiguration());
        // Fitting text sets up no run, so the later wait and advance leave the offset at zero.
        QVERIFY(!t.configure());
        t.startWaitOver();
        t.advance(5000);
        QCOMPARE(t.form(), Form::plain);
        QCOMPARE(t.offset(), 0.0);
        QVERIFY(!t.running());
    }

    void cycleAndDuration_data() {
        QTest::addColumn<qreal>("text");
        QTest::addColumn<int>("durationMs");
        // round((W + 60) / 45 * 1000)
        QTest::newRow("201 px") << 201.0 << 5800;
        // (100 + 60) / 45 * 1000 = 3555.6, rounded to 3556; 201 px gives 261 / 45 = 5.8 s.
        QTest::newRow("rounds down") << 100.0 << 3556;
        // (101.5 + 60) / 45 * 1000 = 3588.9, rounded to 3589.
        QTest::newRow("rounds up") << 101.5 << 3589;
    }
    void cycleAndDuration() {
        QFETCH(qreal, text);
        QFETCH(int, durationMs);
        // A box one pixel narrower than the text is the smallest case that needs a marquee.
        TickerTimeline t = make(text, text - 1);
        QCOMPARE(t.form(), Form::ellipsis);
        QVERIFY(t.configure());
        QCOMPARE(t.form(), Form::marquee);
        QCOMPARE(t.configuredWidth(), text + 60);
        QCOMPARE(t.distance(), text + 60);
        QCOMPARE(t.durationMs(), durationMs);
    }

    void standsStillUntilTheStartWaitIsOver() {
        TickerTimeline t = make(201, 200);
        t.configure();
        // Before startWaitOver, time passes without moving the row.
        t.advance(1500);
        QCOMPARE(t.offset(), 0.0);
        t.startWaitOver();
        t.advance(1000);
        // 45 px/s: one second moves the row 45 px.
        QCOMPARE(t.offset(), 45.0);
    }

    void oneRunMovesByTextPlusGapAndRepeats() {
        TickerTimeline t = make(201, 200);
        t.configure();
        t.startWaitOver();
        // With 201 px of text the duration is 5800 ms, so 2900 ms covers half of the 261 px run,
        // 130.5 px.
        t.advance(t.durationMs() / 2.0);
        QCOMPARE(t.offset(), 261.0 / 2);
        t.advance(t.durationMs() / 2.0);
        QCOMPARE(t.offset(), 0.0);  // the second copy stands where the first began
        t.advance(1000);
        QCOMPARE(t.offset(), 45.0);
    }

    void reMeasureUnder2PxKeepsTheRun_data() {
        QTest::addColumn<qreal>("newText");
        QTest::addColumn<bool>("restarts");
        // The limit is 2 px either way: 1.9 and 1.5 keep the run, while exactly 2 restarts it.
        QTest::newRow("1.9 px wider") << 202.9 << false;
        QTest::newRow("1.5 px narrower") << 199.5 << false;
        QTest::newRow("2 px wider") << 203.0 << true;
        QTest::newRow("3 px narrower") << 198.0 << true;
    }
    void reMeasureUnder2PxKeepsTheRun() {
        QFETCH(qreal, newText);
        QFETCH(bool, restarts);
        TickerTimeline t = make(201, 150);
        t.configure();
        t.startWaitOver();
        t.advance(1000);
        t.setTextWidth(newText);
        QCOMPARE(t.configure(), restarts);
        // A restart clears started(), so the new run waits again before moving.
        QCOMPARE(t.started(), !restarts);
        QCOMPARE(t.configuredWidth(), (restarts ? newText : 201.0) + 60);
        QCOMPARE(t.progress() > 0, !restarts);
    }

    void newTextStartsOver() {
        TickerTimeline t = make(201, 200);
        t.configure();
        t.startWaitOver();
        t.advance(1000);
        // resetForNewText drops the old configuration, so configure succeeds even when the width
        // is unchanged.
        t.resetForNewText();
        QCOMPARE(t.form(), Form::ellipsis);
        QCOMPARE(t.offset(), 0.0);
        QVERIFY(!t.started());
        // Even at the same width it configures again, with a new wait.
        QVERIFY(t.configure());
        t.advance(1000);
        QCOMPARE(t.offset(), 0.0);
    }

    void pausesWhileItFitsAndResumes() {
        TickerTimeline t = make(201, 200);
        t.configure();
        t.startWaitOver();
        t.advance(1000);
        // At 400 px the text fits, giving plain form at offset 0, and the advance on the following
        // line does not move the paused run.
        t.setAvailableWidth(400);
        QCOMPARE(t.form(), Form::plain);
        QCOMPARE(t.offset(), 0.0);
        t.advance(1000);
        // A width change never reconfigures: back in marquee form the run
        // goes on from where it paused.
        t.setAvailableWidth(200);
        QVERIFY(!t.configure());
        // Back at 200 px, the offset is still the 45 px reached before the pause.
        QCOMPARE(t.offset(), 45.0);
        t.advance(1000);
        QCOMPARE(t.offset(), 90.0);
    }
};

QTEST_GUILESS_MAIN(TestTickerTimeline)
#include "test_ticker_timeline.moc"
