/*
 * Owns the analysis threads and shares out one run's paths among them, on the side of the thread
 * that owns the pool. spawn builds the pool, and _start brings up the workers one after another,
 * awaiting each one's ready signal. analyze fills the pending queue, gives each idle worker one
 * path, and awaits _runDone. Each result arriving in _onResult frees its worker and is passed to
 * the callback. It then either triggers the next assignment or, after the last outstanding result,
 * ends the run. dispose sets the stop flag that the running jobs check, then joins and deletes
 * every thread.
 */
#include "analysis/bpm_worker_pool.h"

#include "analysis/bpm_worker.h"
#include "utils/async.h"

#include <QDebug>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>

namespace {
// How long a worker thread may take to come up before the start fails.
constexpr std::chrono::milliseconds workerStartTimeout{10000};
} // namespace

int BpmWorkerPool::workerCountFor(int processors) {
    // Examples: 1 processor gives 2 workers, 4 give 3, and 16 give 6.
    return std::clamp(processors - 1, 2, 6);
}

BpmWorkerPool::BpmWorkerPool(QString ffmpegPath, std::optional<QString> keyFinderPath, AnalysisLimits limits)
    : _ffmpegPath(std::move(ffmpegPath)), _keyFinderPath(std::move(keyFinderPath)), _limits(limits) {
    qRegisterMetaType<BpmResult>();
}

BpmWorkerPool::~BpmWorkerPool() {
    dispose();
}

QCoro::Task<std::shared_ptr<BpmWorkerPool>> BpmWorkerPool::spawn(QString ffmpegPath,
                                                                 std::optional<QString> keyFinderPath,
                                                                 AnalysisLimits limits, int workerCount) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<BpmWorkerPool> pool(
        new BpmWorkerPool(std::move(ffmpegPath), std::move(keyFinderPath), limits));
    // Zero or a negative count means the count is chosen from the processor count.
    const int count = workerCount > 0 ? workerCount : workerCountFor(QThread::idealThreadCount());
    co_await pool->_start(count);
    co_return pool;
}

QCoro::Task<> BpmWorkerPool::_start(int count) {
    for (int i = 0; i < count; ++i) {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("BpmWorker-%1").arg(i));
        auto* worker = new BpmWorker(i, _ffmpegPath, _keyFinderPath, _limits, &_stopping);
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, &BpmWorker::announce);
        // The worker is deleted on its own thread once that thread's event loop ends; dispose
        // deletes the QThread itself.
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        // Queued, so _workerReady and _onResult run on the pool's thread, never on a worker's.
        connect(worker, &BpmWorker::ready, this, &BpmWorkerPool::_workerReady, Qt::QueuedConnection);
        connect(worker, &BpmWorker::result, this, &BpmWorkerPool::_onResult, Qt::QueuedConnection);
        _threads.push_back(thread);
        _workers.push_back(worker);
        _busy.push_back(false);
        thread->start();
        // The ready signal is queued to this thread, so it cannot arrive
        // before the wait below has begun.
        const auto ready = co_await qCoro(this, &BpmWorkerPool::_workerReady, workerStartTimeout);
        // Threads started before a timeout stay in _threads, where dispose quits and joins them.
        if (!ready)
            throw SonavellError(QStringLiteral("BpmWorkerPool: worker %1 did not start").arg(i));
    }
}

QCoro::Task<> BpmWorkerPool::analyze(QStringList paths, AnalysisMode mode, ResultCallback callback) {
    if (paths.isEmpty())
        co_return;
    if (_disposed)
        throw SonavellError(QStringLiteral("BpmWorkerPool: disposed"));
    if (_runActive)
        throw SonavellError(QStringLiteral("BpmWorkerPool: a run is already under way"));
    _pending = paths;
    _mode = mode;
    _remaining = static_cast<int>(paths.size());
    _resultCallback = std::move(callback);
    _runActive = true;
    // _assign skips busy workers and stops on an empty queue: with 2 paths and 4 workers, only
    // workers 0 and 1 get a job.
    for (int i = 0; i < workerCount(); ++i)
        _assign(i);
    co_await qCoro(this, &BpmWorkerPool::_runDone);
}

void BpmWorkerPool::_assign(int index) {
    if (_busy[index] || _pending.isEmpty())
        return;
    _busy[index] = true;
    const QString path = _pending.takeFirst();
    const AnalysisMode mode = _mode;
    BpmWorker* worker = _workers[index];
    QMetaObject::invokeMethod(
        worker, [worker, path, mode] { worker->handle(path, mode); }, Qt::QueuedConnection);
}

void BpmWorkerPool::_onResult(int index, const BpmResult& result) {
    // Drops results that arrive after dispose or carry an unknown index.
    if (_disposed || index < 0 || index >= workerCount())
        return;
    _busy[index] = false;
    if (_resultCallback) {
        // A throwing callback is only logged, and the result still counts toward the run's end.
        try {
            (*_resultCallback)(result);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("BpmWorkerPool result callback failed: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    // _remaining counts results, not hand-outs, so the run ends only after every path has
    // reported.
    --_remaining;
    if (!_pending.isEmpty()) {
        _assign(index);
    } else if (_remaining <= 0 && _runActive) {
        // Clearing the state before the emit lets the resumed caller start a new run at once.
        _resultCallback.reset();
        _runActive = false;
        emit _runDone();
    }
}

void BpmWorkerPool::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    // Setting the flag before quit lets running jobs cancel and kill their children. Each thread
    // only returns to its event loop, and so quits, after its current job.
    _stopping.store(true);
    for (QThread* thread : _threads)
        thread->quit();
    for (QThread* thread : _threads) {
        thread->wait();
        delete thread;
    }
    _threads.clear();
    _workers.clear();
}
