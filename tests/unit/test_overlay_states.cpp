// The progress card's show/dismiss rules and texts, and the toast's timing
// stepped through its clock rather than wall time.
#include "library/library_service.h"
#include "widgets/overlays/progress_overlay_state.h"
#include "widgets/overlays/toast_presenter.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Packs an ImportProgress into the QVariant form setProgress takes; the file name is optional.
QVariant progress(int done, int total, std::optional<QString> name = std::nullopt) {
    ImportProgress p;
    p.done = done;
    p.total = total;
    p.currentName = std::move(name);
    return QVariant::fromValue(p);
}

} // namespace

class TestOverlayStates : public QObject {
    Q_OBJECT

private slots:
    // The card shows only when the total reaches minTotal: with a minimum of 2, one file stays
    // hidden and two show "1 of 2 files"; an absent value hides it with empty text.
    void progressCard_data() {
        QTest::addColumn<int>("minTotal");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("count");
        QTest::newRow("import, absent") << 2 << QVariant() << false << QString();
        QTest::newRow("import, one file") << 2 << progress(0, 1) << false << QString();
        QTest::newRow("import, two files") << 2 << progress(1, 2) << true << "1 of 2 files";
        QTest::newRow("bpm, absent") << 1 << QVariant() << false << QString();
        QTest::newRow("bpm, empty run") << 1 << progress(0, 0) << false << QString();
        QTest::newRow("bpm, one track") << 1 << progress(0, 1) << true << "0 of 1 files";
        QTest::newRow("artwork, twelve") << 1 << progress(3, 12) << true << "3 of 12 files";
    }
    void progressCard() {
        QFETCH(int, minTotal);
        QFETCH(QVariant, value);
        ProgressOverlayState state;
        state.setMinTotal(minTotal);
        state.setProgress(value);
        QTEST(state.shown(), "shown");
        QTEST(state.countText(), "count");
    }

    // Fifty updates in one burst emit no textsChanged at once; a single one follows within 500 ms
    // carrying the last value, 50 of 100, so fraction is 0.5. That update had no name, so
    // hasCurrentName is false.
    void textsFollowAtMostOncePerInterval() {
        ProgressOverlayState state;
        state.setProgress(progress(0, 100, QStringLiteral("a.flac")));
        QCOMPARE(state.countText(), QStringLiteral("0 of 100 files")); // at once when it appears
        QCOMPARE(state.currentName(), QStringLiteral("a.flac"));
        QSignalSpy texts(&state, &ProgressOverlayState::textsChanged);
        for (int i = 1; i <= 50; ++i)
            state.setProgress(progress(i, 100));
        QCOMPARE(texts.size(), 0);
        QVERIFY(texts.wait(500));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(state.countText(), QStringLiteral("50 of 100 files"));
        QCOMPARE(state.fraction(), 0.5);
        QCOMPARE(state.hasCurrentName(), false);
    }

    void dismissLastsUntilTheRunEnds_data() {
        QTest::addColumn<QVariant>("reset");
        QTest::newRow("value absent") << QVariant();
        QTest::newRow("total below the minimum") << progress(0, 0);
    }
    // A dismiss holds through later updates of the same run and is only lifted by a value that
    // ends the run, absent or below the minimum total.
    void dismissLastsUntilTheRunEnds() {
        QFETCH(QVariant, reset);
        ProgressOverlayState state;
        state.setProgress(progress(1, 5));
        state.dismiss();
        QVERIFY(!state.shown());
        QVERIFY(state.dismissed());
        state.setProgress(progress(2, 5));
        QVERIFY(!state.shown()); // the run winds down behind no card
        state.setProgress(reset);
        QVERIFY(!state.dismissed());
        state.setProgress(progress(0, 3));
        QVERIFY(state.shown()); // the next run shows again
    }

    // With a minimum of 0 an empty run is shown, and a total of 0 gives fraction -1 rather than a
    // ratio.
    void zeroTotalRunsWithoutValue() {
        ProgressOverlayState state;
        state.setMinTotal(0);
        state.setProgress(progress(0, 0));
        QVERIFY(state.shown());
        QCOMPARE(state.fraction(), -1.0);
    }

    // With the timer off, advance steps the toast's clock by hand. Each post restarts the 2600 ms
    // display: "second", posted at 1000, lasts to 3600 and goes at exactly 2600 after its own
    // post.
    void toastShowsForItsOwnTime() {
        ToastPresenter toast;
        toast.setTimerDriven(false);
        toast.post(QStringLiteral("first"));
        QVERIFY(toast.shown());
        toast.advance(1000);
        toast.post(QVariant()); // the service passes through "none" first
        toast.post(QStringLiteral("second"));
        QCOMPARE(toast.message(), QStringLiteral("second"));
        toast.advance(2599);
        QVERIFY(toast.shown()); // 3.6 s after the first, 2.599 s after its own
        toast.advance(1);
        QVERIFY(!toast.shown());
        QCOMPARE(toast.message(), QStringLiteral("second")); // kept while fading out
    }

    // Two posts of the same text count twice, and shownChanged fires three times: on, off, on
    // again. The third post, at 2000 ms, restarts the timer, so 4000 ms after the second post the
    // toast still shows.
    void sameTextTwiceShowsTwice() {
        ToastPresenter toast;
        toast.setTimerDriven(false);
        QSignalSpy posts(&toast, &ToastPresenter::postsChanged);
        QSignalSpy shown(&toast, &ToastPresenter::shownChanged);
        toast.post(QStringLiteral("Saved"));
        toast.advance(2600);
        QVERIFY(!toast.shown());
        toast.post(QStringLiteral("Saved"));
        QVERIFY(toast.shown());
        QCOMPARE(posts.size(), 2);
        QCOMPARE(shown.size(), 3);
        toast.advance(2000);
        toast.post(QStringLiteral("Saved"));
        toast.advance(2000);
        QVERIFY(toast.shown()); // the timer restarted
    }

    // Here the real timer runs: remainingMs starts at shownMs, and the toast hides itself within 4
    // s with no call to advance.
    void timerHidesOnItsOwn() {
        ToastPresenter toast;
        toast.post(QStringLiteral("hello"));
        QCOMPARE(toast.remainingMs(), ToastPresenter::shownMs);
        QSignalSpy shown(&toast, &ToastPresenter::shownChanged);
        QVERIFY(shown.wait(4000));
        QVERIFY(!toast.shown());
    }
};

// No window is needed, since these states are tested without any QML.
QTEST_GUILESS_MAIN(TestOverlayStates)
#include "test_overlay_states.moc"
