#pragma once

#include "analysis/bpm_result.h"
#include "analysis/track_analyzer.h"

#include <QObject>

#include <atomic>
#include <optional>

// One analysis worker: lives on its own thread, takes one job at a time and
// answers every job with exactly one result, absent values standing for any
// failure.
class BpmWorker : public QObject {
    Q_OBJECT

public:

    BpmWorker(int index, QString ffmpegPath, std::optional<QString> keyFinderPath, AnalysisLimits limits,
              const std::atomic<bool>* stopping);

    // Runs on the worker's thread; blocks it until the child processes end.
    void handle(const QString& path, AnalysisMode mode);
    // Runs on the worker's thread once it has started.
    void announce();

signals:
    void ready(int index);
    void result(int index, const BpmResult& result);

private:
    BpmResult _analyze(const QString& path, AnalysisMode mode);

    int _index;
    QString _ffmpegPath;
    std::optional<QString> _keyFinderPath;
    AnalysisLimits _limits;
    const std::atomic<bool>* _stopping;
};
