/*
 * Runs the BPM worker pool and the TrackAnalyzer decode and key helpers against shell stubs
 * written through TestEnv::writeStub in place of ffmpeg and the key tool, plus one case with the
 * real ffmpeg. Each stub records what it saw, such as arguments, process ids, start and end marks
 * or bytes received, into files in a temporary directory. The test then reads those files after
 * QCoro::waitFor has driven pool->analyze to completion. Pools come from the BpmWorkerPool::spawn
 * coroutine, and analyze hands each BpmResult to a callback as paths finish. The cases cover
 * worker counts, scheduling, refusing overlapping runs, key output parsing, byte-exact piping,
 * decode thresholds and killing children on dispose.
 */
#include "utils/async.h"
#include "analysis/bpm_worker_pool.h"
#include "analysis/track_analyzer.h"
#include "test_env.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Short bounds so that a stalled child ends a test case quickly.
AnalysisLimits quickLimits() {
    // Both bounds are in milliseconds, as the 3000 and 60000 bounds used further down also
    // suggest.
    return AnalysisLimits{800, 20000};
}

// A mono 16-bit WAV file of clicks at `bpm`.
QString writeClickWav(const QString& path, double bpm, double seconds, int rate = 44100) {
    // Two bytes per frame of mono 16-bit PCM, so the data chunk is frames * 2 bytes.
    const int frames = static_cast<int>(seconds * rate);
    QByteArray pcm(frames * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (double t = 0; t < seconds; t += 60.0 / bpm) {
        const int start = static_cast<int>(t * rate);
        // Each click lasts rate / 100 samples, 441 at 44100 Hz (10 ms), and is cut at the end of
        // the buffer.
        for (int i = 0; i < rate / 100 && start + i < frames; ++i)
            s[start + i] =
                static_cast<qint16>(((i * 7919) % 2 ? 1 : -1) * 20000 * std::exp(-i / (rate * 0.004)));
    }
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: the 4-byte WAVE tag, the 24-byte fmt chunk
    // and the 8-byte data header (36 in all), plus the PCM bytes.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // fmt chunk of 16 bytes: format 1 (PCM), one channel, sample rate, byte rate rate * 2, block
    // align 2 and 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), pcm.size());
    QFile f(path);
    // An empty string tells the caller the file could not be written.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(wav);
    return path;
}

bool processAlive(qint64 pid) {
    // Signal 0 sends nothing and only tests whether the process id still exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

class TestBpmWorkerPool : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString file(const QString& name) const { return _dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        qRegisterMetaType<BpmResult>();
    }

    void workerCount_data() {
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("workers");
        // These rows pin a floor of two workers and a ceiling of six: 4 processors give 3 and 8
        // give 6.
        QTest::newRow("1") << 1 << 2;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("3") << 3 << 2;
        QTest::newRow("4") << 4 << 3;
        QTest::newRow("8") << 8 << 6;
        QTest::newRow("16") << 16 << 6;
    }
    void workerCount() {
        QFETCH(int, processors);
        QFETCH(int, workers);
        QCOMPARE(BpmWorkerPool::workerCountFor(processors), workers);
    }

    void spawnStartsTheDefaultCount() {
        // Passing std::nullopt for the key tool with the default limits and count; the size must
        // follow the machine's ideal thread count.
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(QStringLiteral("ffmpeg"), std::nullopt));
        QCOMPARE(pool->workerCount(), BpmWorkerPool::workerCountFor(QThread::idealThreadCount()));
    }

    // Each stub run logs "+" and "-" around a sleep; the running count must
    // reach the worker count and never pass it.
    void neverMoreThanOneJobPerWorker_data() {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("paths");
        QTest::newRow("2 workers, 5 paths") << 2 << 5;
        QTest::newRow("3 workers, 7 paths") << 3 << 7;
        QTest::newRow("more workers than paths") << 4 << 2;
    }
    void neverMoreThanOneJobPerWorker() {
        QFETCH(int, workers);
        QFETCH(int, paths);
        const QString log = file(QStringLiteral("concurrency-%1-%2.log").arg(workers).arg(paths));
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"),
            QStringLiteral("#!/bin/sh\necho \"+ $$\" >> '%1'\nsleep 0.3\necho \"- $$\" >> '%1'\nexit 1\n")
                .arg(log)
                .toUtf8());
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, std::nullopt, quickLimits(), workers));

        QStringList input;
        for (int i = 0; i < paths; ++i)
            input << QStringLiteral("/music/track%1.flac").arg(i);
        QStringList seen;
        QCoro::waitFor(pool->analyze(input, AnalysisMode::tempo, [&](const BpmResult& r) {
            QVERIFY(!r.bpm && !r.key);
            seen << r.path;
        }));
        QCOMPARE(seen.size(), paths);
        // Completion order is not fixed, so both lists are sorted before they are compared.
        seen.sort();
        QStringList sorted = input;
        sorted.sort();
        QCOMPARE(seen, sorted);

        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        int running = 0, peak = 0, starts = 0;
        QSet<QByteArray> pids;
        // Each + raises the running count and each - lowers it, so peak is the most children alive
        // at once according to the log.
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith('+')) {
                ++starts;
                pids.insert(line.mid(2));
                peak = std::max(peak, ++running);
            } else if (line.startsWith('-')) {
                --running;
            }
        }
        QCOMPARE(starts, paths);
        // Distinct process ids equal to the path count mean each path ran in a child of its own.
        QCOMPARE(pids.size(), paths);
        // For example 4 workers and 2 paths must peak at 2, and 2 workers and 5 paths must peak at
        // 2.
        QCOMPARE(peak, std::min(workers, paths));
    }

    void emptyRunCompletesWithoutCallback() {
        auto pool =
            QCoro::waitFor(BpmWorkerPool::spawn(QStringLiteral("ffmpeg"), std::nullopt, quickLimits(), 2));
        int calls = 0;
        // An empty path list finishes without any callback, and the pool reports it is no longer
        // running.
        QCoro::waitFor(pool->analyze({}, AnalysisMode::tempo, [&](const BpmResult&) { ++calls; }));
        QCOMPARE(calls, 0);
        QVERIFY(!pool->isRunning());
    }

    // With four paths and two workers the third path goes to whichever worker
    // answers first: the slow first path must not hold up the others.
    void pathsGoToTheFirstFreeWorker() {
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"),
            QByteArrayLiteral("#!/bin/sh\ncase \"$4\" in *slow*) sleep 1.2;; *) sleep 0.1;; esac\nexit 1\n"));
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, std::nullopt, quickLimits(), 2));
        QStringList order;
        QCoro::waitFor(pool->analyze({"/m/slow.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"}, AnalysisMode::tempo,
                                     [&](const BpmResult& r) { order << r.path; }));
        // One worker holds slow.mp3 for 1.2 s while the other finishes b, c and d at 0.1 s each,
        // about 0.3 s in all, so slow.mp3 reports last.
        QCOMPARE(order, (QStringList{"/m/b.mp3", "/m/c.mp3", "/m/d.mp3", "/m/slow.mp3"}));
    }

    void secondRunWhileOneIsUnderWayIsRefused() {
        const QString ffmpeg =
            TestEnv::writeStub(QStringLiteral("ffmpeg"), QByteArrayLiteral("#!/bin/sh\nsleep 0.3\nexit 1\n"));
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, std::nullopt, quickLimits(), 2));
        int first = 0;
        bool done = false;
        const QStringList paths{"/a", "/b", "/c"};
        auto run = [&]() -> QCoro::Task<> {
            co_await pool->analyze(paths, AnalysisMode::tempo, [&](const BpmResult&) { ++first; });
            done = true;
        };
        // The task is kept alive so the first run continues while the second call is attempted.
        auto task = run();
        const QStringList second{"/x"};
        auto attempt = [&]() -> QCoro::Task<bool> {
            try {
                co_await pool->analyze(second, AnalysisMode::tempo, [](const BpmResult&) {});
            } catch (const SonavellError&) {
                co_return true;
            }
            co_return false;
        };
        // The overlapping call must fail with SonavellError rather than queue behind the first
        // run.
        QVERIFY(QCoro::waitFor(attempt()));
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // All three callbacks of the first run still arrive after the refusal.
        QCOMPARE(first, 3);
    }

    // The key tool's answer decides the key: trimmed text on exit 0, nothing on
    // another exit code, on empty output or on malformed UTF-8.
    void keyToolAnswers_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("key");
        // Most stubs drain their standard input with cat before answering, so the ffmpeg stub's
        // output has somewhere to go.
        QTest::newRow("camelot code")
            << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf 8A\n") << QStringLiteral("8A");
        QTest::newRow("trimmed") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf ' 11B\\n'\n")
                                 << QStringLiteral("11B");
        QTest::newRow("exit 3") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf 8A\nexit 3\n")
                                << QString();
        QTest::newRow("invalid UTF-8")
            << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf '8\\377A'\n") << QString();
        QTest::newRow("truncated UTF-8")
            << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf '8A\\342\\202'\n") << QString();
        QTest::newRow("nothing") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf '  \\n'\n")
                                 << QString();
        // The key is still taken when the tool exits without reading its input.
        QTest::newRow("answers without reading")
            << QByteArrayLiteral("#!/bin/sh\nprintf 4A\n") << QStringLiteral("4A");
        // Output written before the tool kills itself with signal 9 is discarded: only a normal
        // exit with status 0 yields a key.
        QTest::newRow("killed") << QByteArrayLiteral("#!/bin/sh\nprintf 8A\nkill -9 $$\n") << QString();
    }
    void keyToolAnswers() {
        QFETCH(QByteArray, tool);
        QFETCH(QString, key);
        // FFmpeg's stand-in writes a few megabytes, more than a pipe holds.
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"), QByteArrayLiteral("#!/bin/sh\nhead -c 3000000 /dev/zero\nexit 0\n"));
        const QString probe = TestEnv::writeStub(QStringLiteral("tonalprobe"), tool);
        const std::optional<QString> got =
            TrackAnalyzer::detectKey(ffmpeg, probe, QStringLiteral("/m/a.flac"), quickLimits());
        QCOMPARE(got.value_or(QString()), key);
    }

    // The pipe carries FFmpeg's output to the key tool byte for byte, with the
    // command lines the tool and FFmpeg expect.
    void keyPipeCarriesEveryByte() {
        const QString args = file(QStringLiteral("key-args"));
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.ffmpeg'\nhead "
                                                     "-c 5000003 /dev/urandom | tee '%1.sent'\n")
                                          .arg(args)
                                          .toUtf8());
        const QString probe = TestEnv::writeStub(
            QStringLiteral("tonalprobe"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.probe'\ncat > '%1.got'\nprintf 8A\n")
                .arg(args)
                .toUtf8());
        QCOMPARE(TrackAnalyzer::detectKey(ffmpeg, probe, QStringLiteral("/m/x y.flac"), quickLimits())
                     .value_or(""),
                 QStringLiteral("8A"));
        auto read = [&](const QString& suffix) {
            QFile f(args + suffix);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
        };
        // The byte count is checked first, so a short transfer fails with a plain size mismatch.
        QCOMPARE(read(".got").size(), 5000003);
        QCOMPARE(read(".got"), read(".sent"));
        // The tool is called with the sample rate and channel count that the key decode asks
        // ffmpeg for.
        QCOMPARE(QString::fromUtf8(read(".probe")), QStringLiteral("44100\n1\n"));
        // The space in the path must survive as part of one argument; printf '%s\n' prints each
        // argument on its own line.
        QCOMPARE(QString::fromUtf8(read(".ffmpeg")).split('\n', Qt::SkipEmptyParts),
                 TrackAnalyzer::keyDecodeArguments(QStringLiteral("/m/x y.flac")));
        QCOMPARE(TrackAnalyzer::keyDecodeArguments(QStringLiteral("/p")),
                 (QStringList{"-v", "quiet", "-i", "/p", "-vn", "-af", "highpass=f=130", "-ac", "1", "-ar",
                              "44100", "-f", "f32le", "-"}));
        QCOMPARE(
            TrackAnalyzer::tempoDecodeArguments(QStringLiteral("/p")),
            (QStringList{"-v", "quiet", "-i", "/p", "-vn", "-ac", "1", "-ar", "11025", "-f", "f32le", "-"}));
    }

    void keyRunThroughThePool_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("key");
        QTest::newRow("8A") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf 8A\n")
                            << QStringLiteral("8A");
        QTest::newRow("exit 3") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nexit 3\n") << QString();
        QTest::newRow("invalid UTF-8")
            << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf '\\300\\200'\n") << QString();
    }
    void keyRunThroughThePool() {
        QFETCH(QByteArray, tool);
        QFETCH(QString, key);
        const QString ffmpeg = TestEnv::writeStub(QStringLiteral("ffmpeg"),
                                                  QByteArrayLiteral("#!/bin/sh\nhead -c 40000 /dev/zero\n"));
        const QString probe = TestEnv::writeStub(QStringLiteral("tonalprobe"), tool);
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, probe, quickLimits(), 2));
        QList<BpmResult> results;
        QCoro::waitFor(pool->analyze({"/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}, AnalysisMode::key,
                                     [&](const BpmResult& r) { results << r; }));
        QCOMPARE(results.size(), 3);
        for (const BpmResult& r : results) {
            // A key-mode run never reports a tempo.
            QVERIFY(!r.bpm);
            QCOMPARE(r.key.value_or(QString()), key);
        }
    }

    void keyRunWithoutTheToolGivesNoKeys() {
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(file("ran")).toUtf8());
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, std::nullopt, quickLimits(), 2));
        int count = 0;
        QCoro::waitFor(pool->analyze({"/m/1.mp3", "/m/2.mp3"}, AnalysisMode::key, [&](const BpmResult& r) {
            QVERIFY(!r.bpm && !r.key);
            ++count;
        }));
        QCOMPARE(count, 2);
        // Without a key tool, a key run reports empty results without ever starting ffmpeg.
        QVERIFY(!QFile::exists(file("ran")));
    }

    // Real FFmpeg: a click file gives its tempo, a file it cannot read gives
    // nothing, and a FIFO named like a track (a decode that never delivers)
    // is given up after the idle bound while the run goes on.
    void tempoRunWithRealFfmpeg() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed");
        // Deletes the ffmpeg stub that earlier cases wrote under the test root, so the plain name
        // ffmpeg below does not run a stub.
        QFile::remove(TestEnv::root() + QStringLiteral("/bin/ffmpeg"));
        const QString clicks = writeClickWav(file("clicks.wav"), 120, 20);
        const QString junk = file("junk.mp3");
        {
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not audio");
        }
        const QString fifo = file("stalled.flac");
        // Opening a FIFO for reading blocks until something writes to it, and nothing does, so the
        // decode of this path never delivers.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

        // A real FFmpeg on a busy machine can take most of a second to start
        // delivering; the idle bound only has to be shorter than the stalled
        // decode is kept waiting here.
        const AnalysisLimits limits{3000, 20000};
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(QStringLiteral("ffmpeg"), std::nullopt, limits, 2));
        QHash<QString, BpmResult> results;
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(
            pool->analyze({fifo, junk, clicks}, AnalysisMode::tempo, [&](const BpmResult& r) { results.insert(r.path, r); }));
        // The run must finish in under 10 s even though the FIFO never delivers, so that decode is
        // abandoned rather than awaited.
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(results.size(), 3);
        QVERIFY(!results[fifo].bpm);
        QVERIFY(!results[junk].bpm);
        QVERIFY(results[clicks].bpm);
        QVERIFY2(std::abs(*results[clicks].bpm - 120.0) < 1.0,
                 qPrintable(QString::number(*results[clicks].bpm)));

        const auto samples = TrackAnalyzer::decode(QStringLiteral("ffmpeg"), clicks);
        QVERIFY(samples);
        // 20 s at 11025 Hz should be 220500 samples; 64 samples of slack cover the decoder's
        // edges.
        QVERIFY(std::abs(static_cast<double>(samples->size()) - 20 * 11025.0) < 64);
        QVERIFY(!TrackAnalyzer::decode(QStringLiteral("ffmpeg"), fifo, quickLimits()));
        // /bin/cat stands in for the key tool; the stalled decode must still give no key.
        QVERIFY(!TrackAnalyzer::detectKey(QStringLiteral("ffmpeg"), QStringLiteral("/bin/cat"), fifo,
                                          quickLimits()));
    }

    // Too little output is no decode, and a failed exit is none either.
    void decodeNeedsSixteenBytesAndSuccess_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("samples"); // -1: nothing
        QTest::newRow("15 bytes") << QByteArrayLiteral("#!/bin/sh\nhead -c 15 /dev/zero\n") << -1;
        // Decoded data is 32-bit floats, so 16 bytes are 4 samples. 18 bytes also give 4, the 2
        // leftover bytes being dropped, and 15 bytes are too few.
        QTest::newRow("16 bytes") << QByteArrayLiteral("#!/bin/sh\nhead -c 16 /dev/zero\n") << 4;
        QTest::newRow("18 bytes round down") << QByteArrayLiteral("#!/bin/sh\nhead -c 18 /dev/zero\n") << 4;
        QTest::newRow("exit 1") << QByteArrayLiteral("#!/bin/sh\nhead -c 4000 /dev/zero\nexit 1\n") << -1;
        QTest::newRow("killed") << QByteArrayLiteral("#!/bin/sh\nhead -c 4000 /dev/zero\nkill -9 $$\n") << -1;
        // An empty script selects a path where no program exists.
        QTest::newRow("missing program") << QByteArray() << -1;
    }
    void decodeNeedsSixteenBytesAndSuccess() {
        QFETCH(QByteArray, script);
        QFETCH(int, samples);
        const QString program =
            script.isEmpty() ? file("no-such-program") : TestEnv::writeStub(QStringLiteral("ffmpeg"), script);
        const auto got = TrackAnalyzer::decode(program, QStringLiteral("/m/a.wav"), quickLimits());
        QCOMPARE(got ? int(got->size()) : -1, samples);
    }

    // Disposing the pool kills the children of jobs in progress at once.
    void disposeKillsRunningChildren() {
        const QString pids = file("pids");
        const QString ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"),
            QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 30\n").arg(pids).toUtf8());
        auto pool =
            QCoro::waitFor(BpmWorkerPool::spawn(ffmpeg, std::nullopt, AnalysisLimits{60000, 60000}, 2));
        auto task = pool->analyze({"/a", "/b", "/c"}, AnalysisMode::tempo, [](const BpmResult&) {});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pids).size() > 0 && QFile(pids).size() >= 4, 5000);
        // A short pause lets the second worker record its id too.
        QTest::qWait(100);
        QFile f(pids);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QList<qint64> started;
        for (const QByteArray& l : lines)
            if (!l.trimmed().isEmpty())
                started << l.trimmed().toLongLong();
        // Two workers mean exactly two children; the third path is still waiting.
        QCOMPARE(started.size(), 2);
        QElapsedTimer timer;
        timer.start();
        pool->dispose();
        // dispose must return well before the 30-second sleeps would end on their own.
        QVERIFY(timer.elapsed() < 3000);
        for (qint64 pid : started)
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 2000);
    }
};

QTEST_GUILESS_MAIN(TestBpmWorkerPool)
#include "test_bpm_worker_pool.moc"
