#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

// Bounds on every child process of an analysis. A child whose pipe moves no
// bytes for `idleMs` (a FIFO named like a track, a hung mount) or that runs
// longer than `totalMs` is killed and yields nothing.
struct AnalysisLimits {
    int idleMs = 60 * 1000;
    int totalMs = 30 * 60 * 1000;
};

// What one analysis worker does with a file: decode it with FFmpeg and measure
// its tempo, or pipe FFmpeg's output into the key tool. Every call blocks its
// thread until the child processes end; none of them keeps state.
class TrackAnalyzer {
public:
    // The tempo of mono samples at 11025 Hz, or nothing.
    static std::optional<double> analyze(const std::vector<float>& samples);

    static QStringList tempoDecodeArguments(const QString& path);
    static QStringList keyDecodeArguments(const QString& path);
    static QStringList keyToolArguments();

    // Mono samples at 11025 Hz, or nothing when FFmpeg fails, stalls or
    // delivers fewer than 16 bytes. `cancel` set from another thread kills the
    // child at once.
    static std::optional<std::vector<float>> decode(const QString& ffmpegPath, const QString& path,
                                                    const AnalysisLimits& limits = AnalysisLimits(),
                                                    const std::atomic<bool>* cancel = nullptr);

    // The key tool's trimmed answer, or nothing when it exits with a code other
    // than 0, prints nothing, prints text that is not valid UTF-8, or a child
    // stalls.
    static std::optional<QString> detectKey(const QString& ffmpegPath, const QString& keyFinderPath,
                                            const QString& path,
                                            const AnalysisLimits& limits = AnalysisLimits(),
                                            const std::atomic<bool>* cancel = nullptr);

    // Strict UTF-8: nothing when the bytes hold any malformed sequence.
    static std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);
};
