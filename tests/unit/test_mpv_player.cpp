/*
 * Exercises the mpv-backed player against a headless instance. Each test builds a player with null
 * audio and video outputs in idle mode, then drives it through awaited commands, property writes
 * and file loads. errorOf turns an awaited task into its error text and tells command rejections
 * apart from other player errors, so tests can check both the message and the kind. The load tests
 * cover a newer load or a stop overtaking a pending one, failure on a missing file, quoting of
 * per-file options, and disposal while a load is still pending.
 */
#include "await_task.h"
#include "media_fixtures.h"
#include "player/mpv_player.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace MediaFixtures;

namespace {

// Options are applied before initialize(), the order mpv needs for startup options. Null outputs
// need no audio or display device, and idle=yes keeps the instance running with no file loaded.
std::unique_ptr<MpvPlayer> makePlayer() {
    auto p = std::make_unique<MpvPlayer>();
    p->setOption(QStringLiteral("ao"), QStringLiteral("null"));
    p->setOption(QStringLiteral("vo"), QStringLiteral("null"));
    p->setOption(QStringLiteral("idle"), QStringLiteral("yes"));
    p->initialize();
    return p;
}

// Runs an awaitable task to its end; returns the error text, empty on success.
template <class T> QString errorOf(QCoro::Task<T>&& task, bool* isCommandError = nullptr) {
    // Only the two caught types become text; any other exception propagates and fails the test. On
    // success the flag is left untouched, so callers choose its starting value.
    try {
        TestAsync::await(std::move(task));
    } catch (const PlayerCommandError& e) {
        if (isCommandError)
            *isCommandError = true;
        return e.message();
    } catch (const SonavellError& e) {
        if (isCommandError)
            *isCommandError = false;
        return e.message();
    }
    return {};
}

} // namespace

class TestMpvPlayer : public QObject {
    Q_OBJECT
private slots:
    // A rejected command must surface as a command error whose message begins with the command
    // name, e.g. "no-such-command" or "set".
    void commandResults_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("valid") << QStringList{"set", "volume", "40"} << false;
        QTest::newRow("unknown command") << QStringList{"no-such-command"} << true;
        QTest::newRow("bad value") << QStringList{"set", "volume", "loud"} << true;
    }
    void commandResults() {
        QFETCH(QStringList, args);
        QFETCH(bool, rejected);
        auto p = makePlayer();
        bool commandError = false;
        const QString error = errorOf(p->command(args), &commandError);
        QCOMPARE(!error.isEmpty(), rejected);
        if (rejected) {
            QVERIFY(commandError);
            QVERIFY2(error.startsWith(args.first()), qPrintable(error));
        } else {
            // For the accepted row the player must then report volume 40.
            QCOMPARE(p->property(QStringLiteral("volume")).toDouble(), 40.0);
        }
    }

    void setPropertyRoundTrips() {
        auto p = makePlayer();
        QVERIFY(errorOf(p->setProperty(QStringLiteral("volume"), 12.5)).isEmpty());
        QCOMPARE(p->property(QStringLiteral("volume")).toDouble(), 12.5);
        QVERIFY(errorOf(p->setProperty(QStringLiteral("pause"), true)).isEmpty());
        QCOMPARE(p->property(QStringLiteral("pause")).toBool(), true);
        bool commandError = false;
        // An unknown property name must reject as a command error, not as a general failure.
        QVERIFY(!errorOf(p->setProperty(QStringLiteral("no-such-property"), 1), &commandError).isEmpty());
        QVERIFY(commandError);
    }

    void loadResolvesWithEntryAndObservesDuration() {
        auto p = makePlayer();
        double duration = 0;
        // The id must be positive and is handed back to unobserve before the lambda's captured
        // local goes out of scope.
        const quint64 id = p->observe(QStringLiteral("duration"), MPV_FORMAT_DOUBLE,
                                      [&](const QVariant& v) { duration = v.toDouble(); });
        QVERIFY(id > 0);
        p->setProperty(QStringLiteral("pause"), true);
        // loadFile resolves with a positive entry id, which currentEntryId() must then report.
        const qint64 entry = TestAsync::await(p->loadFile(sine(Format::wav, 2.0)));
        QVERIFY(entry > 0);
        QCOMPARE(p->currentEntryId(), entry);
        // QTRY_VERIFY spins the event loop until the observer has delivered the duration; the 0.01
        // tolerance accepts e.g. 1.995 to 2.005.
        QTRY_VERIFY(qAbs(duration - 2.0) < 0.01);
        p->unobserve(id);
    }

    void newerLoadSupersedesOlder() {
        auto p = makePlayer();
        p->setProperty(QStringLiteral("pause"), true);
        // Both loads are issued before either is awaited, so the first is still pending when the
        // second arrives. It must reject as a command error mentioning "superseded", and the final
        // path must be the second, .flac file.
        auto first = p->loadFile(sine(Format::wav, 2.0));
        auto second = p->loadFile(sine(Format::flac, 2.0));
        bool commandError = false;
        const QString error = errorOf(std::move(first), &commandError);
        QVERIFY2(commandError, qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("superseded")));
        QVERIFY(TestAsync::await(std::move(second)) > 0);
        QVERIFY(p->property(QStringLiteral("path")).toString().endsWith(QStringLiteral(".flac")));
    }

    void failedLoadIsNotACommandError() {
        auto p = makePlayer();
        // Starting at true proves that errorOf set it to false: a missing file is a load failure,
        // not a command rejection.
        bool commandError = true;
        const QString error = errorOf(p->loadFile(dir() + QStringLiteral("/missing.wav")), &commandError);
        QVERIFY(!error.isEmpty());
        QVERIFY(!commandError);
    }

    void stopBeforeLoadedRejectsAsSuperseded() {
        auto p = makePlayer();
        auto load = p->loadFile(sine(Format::wav, 2.0));
        // commandNoWait sends stop without awaiting its reply, so it races the pending load.
        p->commandNoWait({QStringLiteral("stop")});
        bool commandError = false;
        const QString error = errorOf(std::move(load), &commandError);
        // Either the load won the race or the stop superseded it; never a
        // plain failure.
        if (!error.isEmpty())
            QVERIFY2(commandError, qPrintable(error));
    }

    // Per-file option values must stay one value, whatever they contain.
    void quotedOptionCannotInject_data() {
        // Each value holds commas, '=', '%', quotes, brackets or non-ASCII text. If ",volume=3"
        // escaped the quoting as a second option, volume would change from 77.
        QTest::addColumn<QString>("value");
        QTest::newRow("comma and key") << "agent,volume=3";
        QTest::newRow("percent prefix") << "%3%abc,volume=3";
        QTest::newRow("quotes and brackets") << "\"x\" [y] ,volume=3";
        QTest::newRow("non-ascii") << QString::fromUtf8("agënt,volume=3");
    }
    void quotedOptionCannotInject() {
        QFETCH(QString, value);
        auto p = makePlayer();
        p->setProperty(QStringLiteral("pause"), true);
        QVERIFY(errorOf(p->setProperty(QStringLiteral("volume"), 77)).isEmpty());
        // Only the value is quoted; the key and '=' stay outside, and the whole string is passed
        // as the per-file options of the load.
        const QString options = QStringLiteral("user-agent=") + MpvPlayer::quoteOptionValue(value);
        QVERIFY(TestAsync::await(p->loadFile(sine(Format::wav, 1.0), options)) > 0);
        QCOMPARE(p->property(QStringLiteral("user-agent")).toString(), value);
        QCOMPARE(p->property(QStringLiteral("volume")).toDouble(), 77.0);
    }

    void disposeRejectsPendingAndDoesNotBlock() {
        auto p = makePlayer();
        p->setProperty(QStringLiteral("pause"), true);
        auto load = p->loadFile(sine(Format::wav, 2.0));
        QElapsedTimer t;
        t.start();
        // dispose() must return within 50 ms, mark the player invalid at once, and reject the
        // pending load with a "disposed" command error. Awaiting the returned task finishes
        // teardown, after which commands also reject as disposed.
        auto disposal = p->dispose();
        QVERIFY(t.elapsed() < 50);
        QVERIFY(!p->isValid());
        bool commandError = false;
        const QString error = errorOf(std::move(load), &commandError);
        QVERIFY(commandError);
        QVERIFY(error.contains(QStringLiteral("disposed")));
        TestAsync::await(std::move(disposal));
        QVERIFY(errorOf(p->command({QStringLiteral("stop")}), &commandError).contains(QStringLiteral("disposed")));
        TestAsync::await(p->dispose()); // twice is harmless
    }

    void logLinesArrive() {
        auto p = makePlayer();
        QSignalSpy spy(p.get(), &MpvPlayer::logMessage);
        // Setting ao to help makes mpv print its list of audio outputs as log lines; the third
        // signal argument carries the line text.
        p->setPropertyNoWait(QStringLiteral("ao"), QStringLiteral("help"));
        QTRY_VERIFY([&] {
            for (const auto& args : spy)
                if (args.at(2).toString().contains(QStringLiteral("Available audio outputs")))
                    return true;
            return false;
        }());
    }
};

QTEST_GUILESS_MAIN(TestMpvPlayer)
#include "test_mpv_player.moc"
