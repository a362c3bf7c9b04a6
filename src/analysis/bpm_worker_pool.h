#pragma once

#include "analysis/bpm_result.h"
#include "analysis/track_analyzer.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BpmWorker;
class QThread;

// A fixed set of analysis workers on the UI thread's side. One run at a time:
// paths are handed out in the caller's order, at most one per worker at a
// time, and results are handled in the order the workers finish.
class BpmWorkerPool : public QObject {
    Q_OBJECT

public:
    using ResultCallback = std::function<void(const BpmResult&)>;

    // The processor count minus one, kept within 2..6.
    static int workerCountFor(int processors);

    // Starts the workers one after the other and returns the pool once each
    // has reported ready. Throws SonavellError when a worker does not start.
    static QCoro::Task<std::shared_ptr<BpmWorkerPool>> spawn(QString ffmpegPath,
                                                             std::optional<QString> keyFinderPath,
                                                             AnalysisLimits limits = AnalysisLimits(),
                                                             int workerCount = 0);

    ~BpmWorkerPool() override;

    // Completes when the last result of the run was handled; an empty list
    // completes at once without calling back. Throws when a run is already
    // under way or the pool was disposed.
    QCoro::Task<> analyze(QStringList paths, AnalysisMode mode, ResultCallback callback);

    // Stops every worker at once, killing the children of jobs in progress.
    void dispose();

    int workerCount() const { return static_cast<int>(_workers.size()); }
    bool isRunning() const { return _runActive; }

private:
    // Queued relays that the pool's own coroutines await.
    Q_SIGNAL void _workerReady(int index);
    Q_SIGNAL void _runDone();

    BpmWorkerPool(QString ffmpegPath, std::optional<QString> keyFinderPath, AnalysisLimits limits);

    QCoro::Task<> _start(int count);
    void _assign(int index);
    void _onResult(int index, const BpmResult& result);

    QString _ffmpegPath;
    std::optional<QString> _keyFinderPath;
    AnalysisLimits _limits;
    std::atomic<bool> _stopping{false};

    std::vector<QThread*> _threads;
    std::vector<BpmWorker*> _workers;
    std::vector<bool> _busy;
    QStringList _pending;
    AnalysisMode _mode = AnalysisMode::tempo;
    int _remaining = 0;
    std::optional<ResultCallback> _resultCallback;
    bool _runActive = false;
    bool _disposed = false;
};
