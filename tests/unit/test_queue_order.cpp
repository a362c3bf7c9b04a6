// Where next, previous and the end of an entry lead, by repeat mode and the
// playing entry's place in the queue.
#include "playback/queue_order.h"

#include <QTest>

using QueueOrder::Step;
using Sonavell::RepeatMode;

// Step is a column type in steps_data, so it needs a metatype.
Q_DECLARE_METATYPE(Step)

namespace {
// The queue the rows use: five entries, or none.
constexpr int five = 5;
// steps() turns any negative position into "no position", so -1 stands for an entry not in the
// queue.
constexpr int outside = -1; // the playing entry is not in the queue
} // namespace

class TestQueueOrder : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void indexOfFindsTheFirstMatch();
};

void TestQueueOrder::steps_data() {
    // "next" and "previous" call their own functions; any other value calls afterEnd.
    QTest::addColumn<QString>("op"); // "next", "end", "previous"
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<RepeatMode>("repeat");
    QTest::addColumn<int>("videoAt"); // the one video entry, -1 for none; "end" only
    QTest::addColumn<Step>("expected");

    // Short names keep each row on one line.
    const auto off = RepeatMode::off, one = RepeatMode::one, all = RepeatMode::all;
    const Step none = Step::none(), replay = Step::replay();

    // next
    QTest::newRow("next first, off") << "next" << five << 0 << off << -1 << Step::entry(1);
    QTest::newRow("next middle, off") << "next" << five << 2 << off << -1 << Step::entry(3);
    QTest::newRow("next last, off") << "next" << five << 4 << off << -1 << none;
    QTest::newRow("next outside, off") << "next" << five << outside << off << -1 << none;
    QTest::newRow("next middle, all") << "next" << five << 2 << all << -1 << Step::entry(3);
    // With repeat all, next from the last index 4 of five wraps to 0, yet from outside the queue
    // it gives none (316), whereas the end of an outside entry starts the queue at 0 (329).
    QTest::newRow("next last, all wraps") << "next" << five << 4 << all << -1 << Step::entry(0);
    QTest::newRow("next outside, all") << "next" << five << outside << all << -1 << none;
    // Repeat one makes next replay the playing entry, whatever its place, even outside the queue.
    QTest::newRow("next first, one") << "next" << five << 0 << one << -1 << replay;
    QTest::newRow("next last, one") << "next" << five << 4 << one << -1 << replay;
    QTest::newRow("next outside, one") << "next" << five << outside << one << -1 << replay;
    QTest::newRow("next, empty queue, all") << "next" << 0 << outside << all << -1 << none;
    // A single entry with repeat all wraps onto itself, index 0.
    QTest::newRow("next, single entry, all") << "next" << 1 << 0 << all << -1 << Step::entry(0);

    // the end of the playing entry
    QTest::newRow("end first, off") << "end" << five << 0 << off << -1 << Step::entry(1);
    QTest::newRow("end middle, off") << "end" << five << 2 << off << -1 << Step::entry(3);
    QTest::newRow("end last, off") << "end" << five << 4 << off << -1 << none;
    QTest::newRow("end outside, off") << "end" << five << outside << off << -1 << none;
    QTest::newRow("end last, all wraps") << "end" << five << 4 << all << -1 << Step::entry(0);
    QTest::newRow("end outside, all starts the queue")
        << "end" << five << outside << all << -1 << Step::entry(0);
    QTest::newRow("end middle, one") << "end" << five << 2 << one << -1 << replay;
    QTest::newRow("end outside, one") << "end" << five << outside << one << -1 << replay;
    QTest::newRow("end, empty queue, off") << "end" << 0 << outside << off << -1 << none;
    QTest::newRow("end, empty queue, all") << "end" << 0 << outside << all << -1 << none;
    // With repeat one an empty queue still replays, while off and all give none.
    QTest::newRow("end, empty queue, one") << "end" << 0 << outside << one << -1 << replay;
    // afterEnd gets a predicate marking index 3 as the video; from 2 the next entry would be 3, so
    // the step is none. Wrapping from 4 onto a video at 0 is none too (338), while a video at 1
    // leaves the step at 3.
    QTest::newRow("end, video next") << "end" << five << 2 << off << 3 << none;
    QTest::newRow("end, video elsewhere") << "end" << five << 2 << off << 1 << Step::entry(3);
    QTest::newRow("end, wraps onto a video") << "end" << five << 4 << all << 0 << none;
    // Repeat one replays the entry even when the next one is a video.
    QTest::newRow("end, one replays beside a video") << "end" << five << 2 << one << 3 << replay;

    // previous
    QTest::newRow("previous first, off") << "previous" << five << 0 << off << -1 << none;
    QTest::newRow("previous middle, off") << "previous" << five << 2 << off << -1 << Step::entry(1);
    QTest::newRow("previous last, off") << "previous" << five << 4 << off << -1 << Step::entry(3);
    QTest::newRow("previous outside, off") << "previous" << five << outside << off << -1 << none;
    // From the first entry, previous wraps to the last index 4 only with repeat all; off and one
    // give none (342, 349).
    QTest::newRow("previous first, all wraps") << "previous" << five << 0 << all << -1 << Step::entry(4);
    QTest::newRow("previous outside, all") << "previous" << five << outside << all << -1 << Step::entry(4);
    // Repeat one does not keep previous on the playing entry: from 2 it still goes back to 1.
    QTest::newRow("previous middle, one goes back") << "previous" << five << 2 << one << -1 << Step::entry(1);
    QTest::newRow("previous first, one") << "previous" << five << 0 << one << -1 << none;
    QTest::newRow("previous, empty queue, all") << "previous" << 0 << outside << all << -1 << none;
}

void TestQueueOrder::steps() {
    QFETCH(QString, op);
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(RepeatMode, repeat);
    QFETCH(int, videoAt);
    QFETCH(Step, expected);
    // Turns the -1 sentinel into an empty optional, the form QueueOrder takes.
    const std::optional<int> at = current < 0 ? std::nullopt : std::optional<int>(current);
    Step step;
    if (op == QLatin1String("next"))
        step = QueueOrder::next(count, at, repeat);
    else if (op == QLatin1String("previous"))
        step = QueueOrder::previous(count, at, repeat);
    else if (videoAt < 0)
        step = QueueOrder::afterEnd(count, at, repeat);
    else
        step = QueueOrder::afterEnd(count, at, repeat, [videoAt](int i) { return i == videoAt; });
    // Kind and index are compared one by one, the kind as an int, so a mismatch shows which of the
    // two differs.
    QCOMPARE(int(step.kind), int(expected.kind));
    QCOMPARE(step.index, expected.index);
}

void TestQueueOrder::indexOfFindsTheFirstMatch() {
    struct Entry {
        QString path;
    };
    // Two entries share b's path; indexOf must give 1, the first of them, not 2.
    const QList<Entry> entries{{"/m/a.flac"}, {"/m/b.flac"}, {"/m/b.flac"}};
    QCOMPARE(QueueOrder::indexOf(entries, QString("/m/b.flac")), std::optional<int>(1));
    // An absent path, an empty optional and an empty list each give no index.
    QVERIFY(!QueueOrder::indexOf(entries, QString("/m/x.flac")));
    QVERIFY(!QueueOrder::indexOf(entries, std::nullopt));
    QVERIFY(!QueueOrder::indexOf(QList<Entry>{}, QString("/m/a.flac")));
}

// QueueOrder needs no GUI, so the test runs without one.
QTEST_GUILESS_MAIN(TestQueueOrder)
#include "test_queue_order.moc"
