/*
 * Runs analysis jobs on a worker thread and reports them. handle decodes and measures the tempo,
 * or asks the key tool for a key when one was found, and emits one result tagged with the worker's
 * index; announce tells the pool the thread is up.
 */
#include "analysis/bpm_worker.h"

#include <exception>

BpmWorker::BpmWorker(int index, QString ffmpegPath, std::optional<QString> keyFinderPath,
                     AnalysisLimits limits, const std::atomic<bool>* stopping)
    : _index(index), _ffmpegPath(std::move(ffmpegPath)), _keyFinderPath(std::move(keyFinderPath)),
      _limits(limits), _stopping(stopping) {}

void BpmWorker::announce() {
    emit ready(_index);
}

void BpmWorker::handle(const QString& path, AnalysisMode mode) {
    emit result(_index, _analyze(path, mode));
}

BpmResult BpmWorker::_analyze(const QString& path, AnalysisMode mode) {
    BpmResult r{path, std::nullopt, std::nullopt};
    // Key mode without a key tool, a failed decode and a thrown std::exception all end with both
    // values absent. The job still yields its one result.
    try {
        if (mode == AnalysisMode::tempo) {
            if (const auto samples = TrackAnalyzer::decode(_ffmpegPath, path, _limits, _stopping))
                r.bpm = TrackAnalyzer::analyze(*samples);
        } else if (_keyFinderPath) {
            r.key = TrackAnalyzer::detectKey(_ffmpegPath, *_keyFinderPath, path, _limits, _stopping);
        }
    } catch (const std::exception&) {
        // Out of memory on a huge decode and the like: no result for this path.
        r.bpm.reset();
        r.key.reset();
    }
    return r;
}
