// The tempo and key analysis runs of LibraryService.
#include "library/library_service.h"

#include "utils/async.h"
#include "analysis/bpm_worker_pool.h"
#include "utils/ffmpeg_locator.h"
#include "analysis/keyfinder_locator.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <exception>

QCoro::Task<> LibraryService::analyzeBpm(QStringList paths) {
    return _runAnalysis(std::move(paths), AnalysisMode::tempo);
}

QCoro::Task<> LibraryService::analyzeKey(QStringList paths) {
    return _runAnalysis(std::move(paths), AnalysisMode::key);
}

QCoro::Task<std::shared_ptr<BpmWorkerPool>> LibraryService::_bpmPool() {
    QPointer<LibraryService> self(this);
    if (!_analysisPool && !_analysisPoolError && !_analysisPoolStarting) {
        _analysisPoolStarting = true;
        AnalysisPoolStarter start = _analysisPoolStarter;
        if (!start)
            start = [] {
                return BpmWorkerPool::spawn(FfmpegLocator::resolve(), KeyFinderLocator::resolve());
            };
        std::shared_ptr<BpmWorkerPool> pool;
        std::optional<QString> error;
        try {
            pool = co_await start();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self) {
            if (pool)
                pool->dispose();
            throw SonavellError(QStringLiteral("LibraryService disposed"));
        }
        _analysisPoolStarting = false;
        _analysisPool = pool;
        _analysisPoolError = error;
        if (pool) {
            // A dispose that came while the pool was starting stops it now.
            if (_disposed)
                pool->dispose();
            else
                addDisposeHook([this] {
                    if (_analysisPool)
                        _analysisPool->dispose();
                });
        }
        emit _analysisPoolSettled();
    } else if (_analysisPoolStarting) {
        co_await qCoro(this, &LibraryService::_analysisPoolSettled);
        if (!self)
            throw SonavellError(QStringLiteral("LibraryService disposed"));
    }
    if (_analysisPoolError)
        throw SonavellError(*_analysisPoolError);
    // A copy: QCoro's co_return of an lvalue moves from it.
    co_return std::shared_ptr<BpmWorkerPool>(_analysisPool);
}

QCoro::Task<> LibraryService::_runAnalysis(QStringList paths, AnalysisMode mode) {
    const auto progress = [this, mode] { return mode == AnalysisMode::tempo ? _bpmProgress : _keyProgress; };
    const auto setProgress = [this, mode](std::optional<ImportProgress> value) {
        if (mode == AnalysisMode::tempo)
            setBpmProgress(std::move(value));
        else
            setKeyProgress(std::move(value));
    };
    // A run of either kind refuses to start while one is under way, including
    // one that is still waiting for the pool and shows no progress yet: a
    // second run handed to the pool would orphan the first behind its overlay.
    const QString runName =
        mode == AnalysisMode::tempo ? QStringLiteral("BPM analysis") : QStringLiteral("Key analysis");
    if (paths.isEmpty())
        co_return;
    if (progress() || _analysisBusy) {
        _toastBusy(QStringLiteral("An analysis"));
        co_return;
    }
    _analysisBusy = true;
    QPointer<LibraryService> self(this);

    std::shared_ptr<BpmWorkerPool> pool;
    try {
        pool = co_await _bpmPool();
    } catch (...) {
        if (self) {
            _analysisBusy = false;
            _toastStopped(std::current_exception(), runName, {}, false);
        }
        throw;
    }
    if (!self)
        co_return;

    const int total = static_cast<int>(paths.size());
    setProgress(ImportProgress{0, total, std::nullopt});
    int counter = 0;
    // Results that reached the file. A result is shown only once it is
    // stored: a library that refuses the write keeps showing what it holds,
    // and the first failure is reported when the run has ended.
    int stored = 0;
    std::exception_ptr writeError;

    auto onResult = [&, self](const BpmResult& result) {
        if (!self)
            return;
        ++counter;
        setProgress(ImportProgress{counter, total, _basename(result.path)});
        if (!result.bpm && !result.key)
            return;
        TracksCompanion changes;
        try {
            sql::Transaction transaction(_database->connection());
            if (result.bpm) {
                _database->updateTempo(result.path, *result.bpm);
                changes.tempo = Value<std::optional<double>>::of(*result.bpm);
            }
            if (result.key) {
                _database->updateTrackKey(result.path, *result.key);
                changes.trackKey = Value<std::optional<QString>>::of(*result.key);
            }
            transaction.commit();
        } catch (...) {
            if (!writeError)
                writeError = std::current_exception();
            return;
        }
        ++stored;
        _updateTrackInMemory(result.path, changes);
        _notify();
    };

    std::exception_ptr runError;
    try {
        co_await pool->analyze(paths, mode, onResult);
    } catch (...) {
        runError = std::current_exception();
    }
    if (!self)
        co_return;
    setProgress(std::nullopt);
    _analysisBusy = false;
    if (const std::exception_ptr error = runError ? runError : writeError) {
        // How far it got in what the library keeps, not in what was measured.
        _toastStopped(error, runName, QStringLiteral(" (%1 of %2 tracks stored)").arg(stored).arg(total),
                      stored > 0);
        std::rethrow_exception(error);
    }
}
