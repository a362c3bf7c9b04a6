// The key tool's number reading, vote decision and Camelot codes.

#include "camelot.h"
#include "command_line.h"
#include "key_vote.h"

#include <QtTest>

#include <cstdint>
#include <limits>

using Tonalprobe::KeyVotes;

class TestTonalprobeLogic : public QObject {
    Q_OBJECT

private slots:
    // Numbers are read by prefix. The parser skips leading white space, accepts one optional sign,
    // and reads digits until the first non-digit. It gives 0 when there are no digits, and clamps
    // to the 32-bit range. For example, "4294967297x" gives 2147483647 and "2.9" gives 2.
    void parseNumber_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("value");
        constexpr qint64 max = std::numeric_limits<std::int32_t>::max();
        constexpr qint64 min = std::numeric_limits<std::int32_t>::min();
        QTest::newRow("plain") << QByteArray("44100") << qint64(44100);
        QTest::newRow("plus sign") << QByteArray("+7") << qint64(7);
        QTest::newRow("minus sign") << QByteArray("-1") << qint64(-1);
        QTest::newRow("leading white space") << QByteArray(" \t12") << qint64(12);
        QTest::newRow("trailing text ignored") << QByteArray("12abc") << qint64(12);
        QTest::newRow("decimal point ends the number") << QByteArray("2.9") << qint64(2);
        QTest::newRow("no digits") << QByteArray("abc") << qint64(0);
        QTest::newRow("empty") << QByteArray("") << qint64(0);
        QTest::newRow("sign alone") << QByteArray("-") << qint64(0);
        QTest::newRow("two signs") << QByteArray("+-3") << qint64(0);
        QTest::newRow("largest") << QByteArray("2147483647") << max;
        QTest::newRow("smallest") << QByteArray("-2147483648") << min;
        QTest::newRow("one past the largest") << QByteArray("2147483648") << max;
        QTest::newRow("one past the smallest") << QByteArray("-2147483649") << min;
        QTest::newRow("far too large") << QByteArray("99999999999999999999999999") << max;
        QTest::newRow("far too small") << QByteArray("-99999999999999999999999999") << min;
        QTest::newRow("too large, then text") << QByteArray("4294967297x") << max;
        QTest::newRow("leading zeros") << QByteArray("000000000000000000000042") << qint64(42);
    }
    void parseNumber() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, value);
        // The result is widened to qint64 so that it compares against the 64-bit column values,
        // including the clamped limits.
        QCOMPARE(qint64(Tonalprobe::parseNumber(text.constData())), value);
    }

    void decideKey_data() {
        // Votes are {key, count} pairs from the segments. The key with the most votes wins. On a
        // tie, the whole-input key wins if it is among the tied keys; otherwise the lower index
        // wins. With no votes, the whole-input key is the result, even the silent index 24. Any
        // vote overrides a silent whole input.
        QTest::addColumn<KeyVotes>("votes");
        QTest::addColumn<int>("global");
        QTest::addColumn<int>("result");
        QTest::newRow("whole-input key shares the top count") << KeyVotes{{1, 2}, {3, 2}} << 3 << 3;
        QTest::newRow("tie without the whole-input key: lower index") << KeyVotes{{1, 2}, {3, 2}} << 7 << 1;
        QTest::newRow("tie, whole-input key is the lower one") << KeyVotes{{1, 2}, {3, 2}} << 1 << 1;
        QTest::newRow("whole-input key voted but not on top") << KeyVotes{{2, 3}, {5, 1}} << 5 << 2;
        QTest::newRow("most votes beat a higher index") << KeyVotes{{20, 4}, {2, 1}} << 9 << 20;
        QTest::newRow("no votes: whole-input key") << KeyVotes{} << 15 << 15;
        QTest::newRow("no votes and silent whole input") << KeyVotes{} << 24 << 24;
        QTest::newRow("votes override a silent whole input") << KeyVotes{{4, 1}} << 24 << 4;
    }
    void decideKey() {
        QFETCH(KeyVotes, votes);
        QFETCH(int, global);
        QFETCH(int, result);
        QCOMPARE(Tonalprobe::decideKey(votes, global), result);
    }

    // The wheel's own structure: a key and its relative share a number, and a
    // fifth up is one step clockwise.
    void camelotWheel() {
        // Key indexes run from 0 to 23. key / 2 is a semitone step, and an odd index is minor,
        // written with "A". Index 1 is 8A (A minor) and index 6 is 8B (C major).
        QCOMPARE(QByteArray(Tonalprobe::camelotCode(1)), QByteArray("8A"));
        QCOMPARE(QByteArray(Tonalprobe::camelotCode(6)), QByteArray("8B"));
        QSet<QByteArray> seen;
        for (int key = 0; key < 24; ++key) {
            const QByteArray code = Tonalprobe::camelotCode(key);
            seen.insert(code);
            const bool minor = key % 2 == 1;
            QCOMPARE(code.right(1), QByteArray(minor ? "A" : "B"));
            const int number = code.chopped(1).toInt();
            // A fifth up is 7 semitones, with the mode kept. For example, key 1 (8A) gives (0 + 7)
            // % 12 * 2 + 1 = 15, whose number must be 9. 12 wraps to 1.
            const int fifthUp = (key / 2 + 7) % 12 * 2 + key % 2;
            QCOMPARE(QByteArray(Tonalprobe::camelotCode(fifthUp)).chopped(1).toInt(), number % 12 + 1);
            if (!minor) {
                // The relative minor lies 9 semitones up. For example, key 6 (8B) gives (3 + 9) %
                // 12 * 2 + 1 = 1, which is 8A and shares the number 8.
                const int relativeMinor = (key / 2 + 9) % 12 * 2 + 1;
                QCOMPARE(QByteArray(Tonalprobe::camelotCode(relativeMinor)).chopped(1).toInt(), number);
            }
        }
        // All 24 codes are distinct.
        QCOMPARE(seen.size(), 24);
        // Indexes outside 0 to 23, including the silent 24, have no code.
        QCOMPARE(Tonalprobe::camelotCode(24), nullptr);
        QCOMPARE(Tonalprobe::camelotCode(-1), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTonalprobeLogic)
#include "test_tonalprobe_logic.moc"
