/*
 * Tests how LibraryService runs BPM and key analysis over a selection and what it stores, shows
 * and reports. Each test gets a fresh database holding library tracks a, b and bad, with b also
 * queued, plus an ad hoc row e. A shell stub stands in for FFmpeg, and an injected pool starter
 * counts how often a worker pool is spawned. Each progress signal is copied into `_bpm` or `_key`,
 * so tests can check the full sequence: a start entry, one entry per finished track, then a
 * cleared entry. Results are then read back from the database, the library list and the queue.
 */
#include "analysis/bpm_analyzer.h"
#include "analysis/bpm_worker_pool.h"
#include "library/database.h"
#include "library/library_service.h"
#include "state/toast_service.h"
#include "test_env.h"
#include "utils/async.h"

#include <QtTest>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace {

// Both pool starters in this file pass these same limits to `BpmWorkerPool::spawn`.
AnalysisLimits quickLimits() {
    return AnalysisLimits{800, 20000};
}

// Raw f32le mono clicks at 11025 Hz: what FFmpeg would hand the tempo decode.
QByteArray clicksF32(double bpm, double seconds) {
    // There is one sample per 1/11025 s, so 120 BPM over 20 s gives 220500 samples, with a click
    // at t = 0, 0.5, …, 19.5 (40 clicks).
    const int n = static_cast<int>(seconds * 11025);
    std::vector<float> s(n, 0.0f);
    for (double t = 0; t < seconds; t += 60.0 / bpm) {
        const int at = static_cast<int>(t * 11025);
        // Each click is 40 samples that alternate in sign and decay by exp(-i/10). The bound on
        // `at + i` stops a click that starts near the end from running past the buffer.
        for (int i = 0; i < 40 && at + i < n; ++i)
            s[at + i] = (i % 2 ? 0.8f : -0.8f) * std::exp(-i / 10.0f);
    }
    // Four bytes per float: the raw little-endian f32 stream that the stub `cat`s out.
    return QByteArray(reinterpret_cast<const char*>(s.data()), n * 4);
}

// One progress emission as the tests saw it; `present` is false when the progress was cleared, and
// the other fields are then zero or empty.
struct Published {
    bool present;
    int done;
    int total;
    QString name;
};

// Awaits a task inside a coroutine so that its error is kept (QCoro's
// waitFor would lose it and never return).
QString errorOf(QCoro::Task<> task) {
    QString error;
    // The wrapper coroutine catches the exception inside the coroutine, where it is still
    // reachable, and turns it into text in `out`.
    auto run = [](QCoro::Task<> t, QString& out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            out = QString::fromUtf8(e.what());
        }
    };
    // Blocks until the wrapper finishes; `error` stays empty when the task succeeded.
    QCoro::waitFor(run(std::move(task), error));
    return error;
}

// The last toast posted, empty when none.
QString toast() {
    // Tests clear the toast with an empty message before a step whose toast they check.
    return ToastService::instance()->message().value_or(QString());
}

} // namespace

class TestLibraryAnalysis : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Ownership passes to `_library` in `makeLibrary` through `setParent`, so `cleanup` deletes
    // only the service.
    AppDatabase* _db = nullptr;
    LibraryService* _library = nullptr;
    // Every progress emission, in order, captured by the connections made in `makeLibrary`.
    QList<Published> _bpm, _key;
    // Counts calls to the pool starter, which shows whether a run spawned a new pool or reused
    // one.
    int _starts = 0;
    QString _ffmpeg;
    // Empty unless a test installs a key-tool stub; `keyRunWithoutTheTool` relies on this.
    std::optional<QString> _keyTool;

    QString music(const QString& name) const { return _dir.filePath(QStringLiteral("music/") + name); }

    // Library tracks a, b (also queued), bad; an ad hoc row e that is in
    // neither list. Old tempo 99 and key "1B" everywhere.
    void makeLibrary() {
        // A random file name gives each test its own database, even though all tests share one
        // temporary directory.
        _db = new AppDatabase(
            _dir.filePath(QStringLiteral("lib-%1.sqlite").arg(QRandomGenerator::global()->generate())));
        TrackTags old;
        old.tempo = 99.0;
        old.trackKey = QStringLiteral("1B");
        for (const char* name : {"a.mp3", "b.mp3", "bad.mp3"})
            _db->insertTrack(music(name), false, false, old);
        // Here the third flag is true, unlike the library rows; the test expects e in neither the
        // library list (size 3) nor the queue.
        _db->insertTrack(music("e.mp3"), false, true, old);
        _db->addAllToQueueDb({music("b.mp3")});
        _library = new LibraryService(_db);
        _db->setParent(_library);
        // Loading is asynchronous, so the test polls until the lists are filled before counting
        // them.
        QTRY_VERIFY(_library->isLoaded());
        QCOMPARE(_library->tracks().size(), 3);
        QCOMPARE(_library->queue().size(), 1);
        connect(_library, &LibraryService::bpmProgressChanged, this,
                [this] { _bpm << snapshot(_library->bpmProgress()); });
        connect(_library, &LibraryService::keyProgressChanged, this,
                [this] { _key << snapshot(_library->keyProgress()); });
        // Every run that needs a pool goes through this starter. The last argument, 2, matches the
        // peak of two concurrent stub runs that the BPM test expects.
        _library->setAnalysisPoolStarter([this]() -> QCoro::Task<std::shared_ptr<BpmWorkerPool>> {
            ++_starts;
            co_return co_await BpmWorkerPool::spawn(_ffmpeg, _keyTool, quickLimits(), 2);
        });
    }

    static Published snapshot(const std::optional<ImportProgress>& p) {
        // A missing progress becomes a "not present" snapshot, so a cleared progress shows up as
        // the last entry.
        return p ? Published{true, p->done, p->total, p->currentName.value_or(QString())}
                 : Published{false, 0, 0, {}};
    }

    std::optional<Track> inDb(const QString& name) { return _db->getTrackByPath(music(name)); }
    // Searches the in-memory library list, not the database, so tests can compare what is shown
    // with what is stored.
    std::optional<Track> inLibrary(const QString& name) {
        for (const Track& t : _library->tracks())
            if (t.path == music(name))
                return t;
        return std::nullopt;
    }
    std::optional<Track> inQueue(const QString& name) {
        for (const Track& t : _library->queue())
            if (t.path == music(name))
                return t;
        return std::nullopt;
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        QDir().mkpath(_dir.filePath(QStringLiteral("music")));
        QFile f(_dir.filePath(QStringLiteral("clicks.f32")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is written once for all tests and closes when `f` leaves scope. The stub `cat`s
        // it on every successful run.
        f.write(clicksF32(120, 20));
    }

    void init() {
        _bpm.clear();
        _key.clear();
        _starts = 0;
        // Only `keyRun` installs a key tool, so resetting it keeps the next test from inheriting
        // one.
        _keyTool.reset();
        // FFmpeg's stand-in: logs each run around a short sleep, fails on
        // "bad" files and otherwise prints clicks at 120 BPM.
        _ffmpeg = TestEnv::writeStub(
            QStringLiteral("ffmpeg"),
            QStringLiteral(
                "#!/bin/sh\necho \"+ $$\" >> '%1/runs.log'\nsleep 0.2\necho \"- $$\" >> '%1/runs.log'\n"
                "case \"$4\" in *bad*) exit 1;; esac\ncat '%1/clicks.f32'\n")
                .arg(_dir.path())
                .toUtf8());
        // Each test's concurrency check must see only its own stub runs.
        QFile::remove(_dir.filePath(QStringLiteral("runs.log")));
        makeLibrary();
    }

    void cleanup() {
        delete _library;
        _library = nullptr;
        _db = nullptr;
    }

    // The selection mixes library tracks, the queued b, the ad hoc e and the failing bad, all in
    // one BPM run.
    void bpmRunStoresResultsAndPublishesProgress() {
        const QStringList paths{music("a.mp3"), music("b.mp3"), music("e.mp3"), music("bad.mp3")};
        int notifications = 0;
        connect(_library, &LibraryService::changed, this, [&] { ++notifications; });
        QCOMPARE(errorOf(_library->analyzeBpm(paths)), QString());

        QVERIFY(!_library->bpmProgress());
        QVERIFY(_key.isEmpty());
        // Six entries: the start (0 of 4), one per track whether it succeeded or failed, and the
        // final cleared state.
        QCOMPARE(_bpm.size(), 6);
        QVERIFY(_bpm.first().present && _bpm.first().done == 0 && _bpm.first().total == 4 &&
                _bpm.first().name.isEmpty());
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(_bpm[i].done, i);
            QCOMPARE(_bpm[i].total, 4);
            // `name` holds only the file name, so the music folder is prepended before matching it
            // against the selection.
            QVERIFY(paths.contains(_dir.filePath(QStringLiteral("music/")) + _bpm[i].name));
        }
        QVERIFY(!_bpm.last().present);

        for (const char* name : {"a.mp3", "b.mp3", "e.mp3"}) {
            // The ad hoc track e gets a stored tempo as well; each stored value must be within 1
            // of the 120 BPM clicks, and the key must be unchanged.
            QVERIFY2(inDb(name) && inDb(name)->tempo && std::abs(*inDb(name)->tempo - 120) < 1, name);
            QCOMPARE(inDb(name)->trackKey, QStringLiteral("1B"));
        }
        // Not rounded: the stored value is the estimate itself.
        QVERIFY(*inDb("a.mp3")->tempo != std::round(*inDb("a.mp3")->tempo));
        QCOMPARE(inLibrary("a.mp3")->tempo, inDb("a.mp3")->tempo);
        QCOMPARE(inLibrary("b.mp3")->tempo, inDb("b.mp3")->tempo);
        QCOMPARE(inQueue("b.mp3")->tempo, inDb("b.mp3")->tempo);
        QCOMPARE(inLibrary("b.mp3")->trackKey, QStringLiteral("1B"));
        // The stub exited 1 for this path, so its old tempo stays both in the database and in the
        // list.
        QCOMPARE(inDb("bad.mp3")->tempo, 99.0);
        QCOMPARE(inLibrary("bad.mp3")->tempo, 99.0);
        // e gets a tempo in the database but never appears in the library list.
        QVERIFY(!inLibrary("e.mp3"));
        QVERIFY(notifications >= 3);

        QFile log(_dir.filePath(QStringLiteral("runs.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        int running = 0, peak = 0;
        // Each "+" line raises the running count and each "-" line lowers it. The peak is the
        // largest number of stub processes that were between start and end at the same time.
        for (const QByteArray& line : log.readAll().split('\n'))
            peak = std::max(peak, running += line.startsWith('+') ? 1 : line.startsWith('-') ? -1 : 0);
        // Exactly 2: runs did overlap, and never more than two at once.
        QCOMPARE(peak, 2);
    }

    // The key tool's answer reaches the database and both lists, or leaves the
    // old key when the tool fails or prints malformed text.
    void keyRun_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("key");
        // Each tool reads all of its stdin before answering, so it does not exit while input is
        // still being written to it.
        QTest::newRow("prints 8A") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf 8A\n")
                                   << QStringLiteral("8A");
        QTest::newRow("exits 3") << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nexit 3\n")
                                 << QStringLiteral("1B");
        QTest::newRow("invalid UTF-8")
            << QByteArrayLiteral("#!/bin/sh\ncat >/dev/null\nprintf '8A\\377'\n") << QStringLiteral("1B");
    }
    void keyRun() {
        QFETCH(QByteArray, tool);
        QFETCH(QString, key);
        _keyTool = TestEnv::writeStub(QStringLiteral("tonalprobe"), tool);
        QCOMPARE(errorOf(_library->analyzeKey({music("a.mp3"), music("b.mp3")})), QString());
        QCOMPARE(inDb("a.mp3")->trackKey, key);
        QCOMPARE(inDb("b.mp3")->trackKey, key);
        QCOMPARE(inLibrary("b.mp3")->trackKey, key);
        QCOMPARE(inQueue("b.mp3")->trackKey, key);
        QCOMPARE(inDb("a.mp3")->tempo, 99.0);
        QVERIFY(_bpm.isEmpty());
        // Four entries: the start, one for each of the two tracks, and the cleared state.
        QCOMPARE(_key.size(), 4);
        // After the start entry, entry 2 is the second finished track.
        QCOMPARE(_key[2].done, 2);
        QVERIFY(!_key.last().present);
    }

    void keyRunWithoutTheTool() {
        QCOMPARE(errorOf(_library->analyzeKey({music("a.mp3")})), QString());
        QCOMPARE(inDb("a.mp3")->trackKey, QStringLiteral("1B"));
        // With no key tool installed, the run still walks the selection: start, one track,
        // cleared, and the key stays "1B".
        QCOMPARE(_key.size(), 3);
        QCOMPARE(_key[1].done, 1);
    }

    void emptySelectionDoesNothing() {
        QCOMPARE(errorOf(_library->analyzeBpm({})), QString());
        QCOMPARE(errorOf(_library->analyzeKey({})), QString());
        // An empty selection must not spawn a pool or publish any progress.
        QCOMPARE(_starts, 0);
        QVERIFY(_bpm.isEmpty() && _key.isEmpty());
    }

    // While the first run still waits for the pool (no progress shown yet), a
    // second run of either kind is refused instead of taking over the pool.
    void secondRunWhilePoolStartsIsRefused() {
        _library->setAnalysisPoolStarter([this]() -> QCoro::Task<std::shared_ptr<BpmWorkerPool>> {
            ++_starts;
            // The delay keeps the first run waiting for its pool while the refused runs are tried.
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
            co_return co_await BpmWorkerPool::spawn(_ffmpeg, _keyTool, quickLimits(), 2);
        });
        bool firstDone = false;
        const QStringList paths{music("a.mp3"), music("b.mp3")};
        auto first = [&]() -> QCoro::Task<> {
            co_await _library->analyzeBpm(paths);
            firstDone = true;
        };
        // The checks right below rely on the run already counting as running before the starter's
        // delay ends.
        auto running = first();
        QVERIFY(_library->isAnalysisRunning());
        QVERIFY(!_library->bpmProgress());
        // Clears the toast so the comparison below sees only the message from the refused run.
        ToastService::instance()->show(QString());
        QCOMPARE(errorOf(_library->analyzeKey({music("a.mp3")})), QString());
        QCOMPARE(toast(), "An analysis is already running — try again when it ends.");
        ToastService::instance()->show(QString());
        QCOMPARE(errorOf(_library->analyzeBpm({music("bad.mp3")})), QString());
        QCOMPARE(toast(), "An analysis is already running — try again when it ends.");
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 5000);
        QCOMPARE(_starts, 1);
        QVERIFY(_key.isEmpty());
        // The refused BPM run over bad.mp3 never published progress, so the only start entry is
        // the first run's, with total 2.
        QCOMPARE(_bpm.first().total, 2);
        QVERIFY(!_library->isAnalysisRunning());
        // The pool stays for the next run.
        QCOMPARE(errorOf(_library->analyzeKey({music("a.mp3")})), QString());
        QCOMPARE(_starts, 1);
    }

    void failedPoolStartFailsEveryRun() {
        _library->setAnalysisPoolStarter([this]() -> QCoro::Task<std::shared_ptr<BpmWorkerPool>> {
            ++_starts;
            // `co_return` below is what makes this lambda a coroutine, so the throw surfaces when
            // the task is awaited.
            throw SonavellError(QStringLiteral("worker 0 did not start"));
            co_return std::shared_ptr<BpmWorkerPool>();
        });
        QCOMPARE(errorOf(_library->analyzeBpm({music("a.mp3")})), QStringLiteral("worker 0 did not start"));
        QCOMPARE(toast(), "BPM analysis stopped: worker 0 did not start");
        QCOMPARE(errorOf(_library->analyzeKey({music("a.mp3")})), QStringLiteral("worker 0 did not start"));
        QCOMPARE(toast(), "Key analysis stopped: worker 0 did not start");
        // The second run fails with the same error without calling the starter again.
        QCOMPARE(_starts, 1);
        QVERIFY(_bpm.isEmpty() && _key.isEmpty());
        QVERIFY(!_library->isAnalysisRunning());
    }

    // A failing write is reported once the run ends, after the progress is
    // cleared, counting what was stored; a result the file refused is not
    // shown, so the library shows what it holds.
    void failingWriteIsReportedAtTheEnd() {
        // The trigger makes every tempo UPDATE fail, so each result the run tries to store is
        // rejected by the database.
        _db->connection().exec("CREATE TRIGGER no_tempo BEFORE UPDATE OF tempo ON tracks BEGIN "
                               "SELECT RAISE(FAIL, 'tempo is read-only'); END");
        const QString error = errorOf(_library->analyzeBpm({music("a.mp3"), music("b.mp3")}));
        QVERIFY2(error.contains(QStringLiteral("tempo is read-only")), qPrintable(error));
        QCOMPARE(toast(), "BPM analysis stopped: " + error + " (0 of 2 tracks stored)");
        QVERIFY(!_library->bpmProgress());
        QVERIFY(!_bpm.last().present);
        // Four entries: the start, two tracks, and the cleared state; the error is reported only
        // after that.
        QCOMPARE(_bpm.size(), 4);
        QCOMPARE(inDb("a.mp3")->tempo, 99.0);
        QCOMPARE(inLibrary("a.mp3")->tempo, 99.0);
        QVERIFY(!_library->isAnalysisRunning());
    }
};

QTEST_GUILESS_MAIN(TestLibraryAnalysis)
#include "test_library_analysis.moc"
