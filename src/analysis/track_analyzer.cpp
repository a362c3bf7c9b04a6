/*
 * Runs FFmpeg as a child process to decode a track. For tempo it measures the decoded samples; for
 * key it pipes the decoded audio through the key tool and reads back its answer. Both paths poll
 * the processes every 20 ms. They give up and kill the children when the cancel flag is set, when
 * nothing has moved for limits.idleMs, or when the job has run past limits.totalMs. Tempo decoding
 * asks for mono little-endian floats at 11025 Hz, the rate BpmAnalyzer assumes. Key decoding asks
 * for high-passed mono at 44100 Hz and passes that rate and the channel count to the tool.
 */
#include "analysis/track_analyzer.h"

#include "analysis/bpm_analyzer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>

namespace {

// Caps every wait, so cancellation and the time limits are checked at least this often.
constexpr int pollMs = 20;
// Bytes held for the key tool before reading more from FFmpeg; a key tool that
// stops reading must not make the pipe buffer grow without bound.
constexpr qint64 maxBuffered = 1 << 20;

// A null pointer means the job cannot be cancelled. Only the flag itself is read, so a relaxed
// load suffices.
bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Kills the process and waits up to 5 s for it to end; a process that already ended is left alone.
void stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// FFmpeg reads stdin from the null device and its stderr is discarded; only stdout is read.
void prepare(QProcess& p) {
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
}

// Appends little-endian 32-bit floats from `bytes`, keeping an incomplete
// trailing float in `carry` for the next chunk.
void appendFloats(std::vector<float>& out, QByteArray& carry, const QByteArray& bytes) {
    // Example: 10 new bytes with an empty carry append two floats and keep 2 bytes, which the next
    // chunk completes.
    carry.append(bytes);
    const qsizetype whole = carry.size() / 4;
    const char* data = carry.constData();
    // No exact reserve here: growing chunk by chunk must stay geometric.
    for (qsizetype i = 0; i < whole; ++i)
        out.push_back(qFromLittleEndian<float>(data + 4 * i));
    carry.remove(0, whole * 4);
}

} // namespace

std::optional<double> TrackAnalyzer::analyze(const std::vector<float>& samples) {
    const std::vector<double> flux = BpmAnalyzer::spectralFlux(samples.data(), samples.size());
    // Fewer than minSamples samples give an empty flux series.
    if (flux.empty())
        return std::nullopt;
    return BpmAnalyzer::tempoFromFlux(flux, BpmAnalyzer::frameRate);
}

QStringList TrackAnalyzer::tempoDecodeArguments(const QString& path) {
    return {QStringLiteral("-v"),    QStringLiteral("quiet"), QStringLiteral("-i"),    path,
            QStringLiteral("-vn"),   QStringLiteral("-ac"),   QStringLiteral("1"),     QStringLiteral("-ar"),
            QStringLiteral("11025"), QStringLiteral("-f"),    QStringLiteral("f32le"), QStringLiteral("-")};
}

QStringList TrackAnalyzer::keyDecodeArguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("quiet"),
            QStringLiteral("-i"),
            path,
            QStringLiteral("-vn"),
            QStringLiteral("-af"),
            QStringLiteral("highpass=f=130"),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-ar"),
            QStringLiteral("44100"),
            QStringLiteral("-f"),
            QStringLiteral("f32le"),
            QStringLiteral("-")};
}

QStringList TrackAnalyzer::keyToolArguments() {
    return {QStringLiteral("44100"), QStringLiteral("1")};
}

std::optional<QString> TrackAnalyzer::decodeStrictUtf8(const QByteArray& bytes) {
    // Stateless: nothing is held for a later call, so the whole answer is judged at once and any
    // invalid byte sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<std::vector<float>> TrackAnalyzer::decode(const QString& ffmpegPath, const QString& path,
                                                        const AnalysisLimits& limits,
                                                        const std::atomic<bool>* cancel) {
    QProcess ffmpeg;
    prepare(ffmpeg);
    ffmpeg.start(ffmpegPath, tempoDecodeArguments(path));
    // A process that fails to start, for example a wrong FFmpeg path, gives no samples.
    if (!ffmpeg.waitForStarted(limits.idleMs))
        return std::nullopt;

    std::vector<float> samples;
    QByteArray carry;
    qint64 received = 0;
    QElapsedTimer total, idle;
    total.start();
    idle.start();
    for (;;) {
        // `idle` restarts whenever output arrives, so it measures the time since the last chunk.
        if (cancelled(cancel) || idle.elapsed() > limits.idleMs || total.elapsed() > limits.totalMs) {
            stop(ffmpeg);
            return std::nullopt;
        }
        ffmpeg.waitForReadyRead(pollMs);
        const QByteArray chunk = ffmpeg.readAllStandardOutput();
        if (!chunk.isEmpty()) {
            received += chunk.size();
            appendFloats(samples, carry, chunk);
            idle.restart();
        } else if (ffmpeg.state() == QProcess::NotRunning) {
            break;
        }
    }
    const QByteArray rest = ffmpeg.readAllStandardOutput();
    received += rest.size();
    appendFloats(samples, carry, rest);

    // Under 16 bytes means fewer than 4 floats. A non-zero exit discards whatever samples did
    // arrive.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 || received < 16)
        return std::nullopt;
    return samples;
}

std::optional<QString> TrackAnalyzer::detectKey(const QString& ffmpegPath, const QString& keyFinderPath,
                                                const QString& path, const AnalysisLimits& limits,
                                                const std::atomic<bool>* cancel) {
    QProcess ffmpeg;
    prepare(ffmpeg);
    QProcess tool;
    // The tool's stdout is read as its answer, and its stdin receives FFmpeg's output.
    tool.setStandardErrorFile(QProcess::nullDevice());

    ffmpeg.start(ffmpegPath, keyDecodeArguments(path));
    tool.start(keyFinderPath, keyToolArguments());
    // If either process fails to start, both are killed.
    if (!ffmpeg.waitForStarted(limits.idleMs) || !tool.waitForStarted(limits.idleMs)) {
        stop(ffmpeg);
        stop(tool);
        return std::nullopt;
    }

    // FFmpeg's output goes through here to the key tool, so that a stall on
    // either side shows as a pipe that stopped moving.
    QByteArray answer;
    QElapsedTimer total, idle;
    total.start();
    idle.start();
    // Shared by the three phases below. Any bytes moved restart `idle`.
    auto expired = [&] {
        return cancelled(cancel) || idle.elapsed() > limits.idleMs || total.elapsed() > limits.totalMs;
    };
    bool sourceDone = false;
    while (!sourceDone) {
        if (expired() || tool.state() == QProcess::NotRunning)
            break;
        // FFmpeg is read only while under 1 MiB waits for the key tool; otherwise its own pipe
        // fills and it blocks.
        if (tool.bytesToWrite() < maxBuffered) {
            ffmpeg.waitForReadyRead(pollMs);
            const QByteArray chunk = ffmpeg.readAllStandardOutput();
            if (!chunk.isEmpty()) {
                tool.write(chunk);
                idle.restart();
            } else if (ffmpeg.state() == QProcess::NotRunning) {
                sourceDone = true;
            }
        }
        const qint64 before = tool.bytesToWrite();
        if (before > 0) {
            // With the buffer full, waits up to pollMs for the tool to drain; otherwise it only
            // tries a flush without waiting.
            tool.waitForBytesWritten(before >= maxBuffered ? pollMs : 0);
            if (tool.bytesToWrite() < before)
                idle.restart();
        }
        // The answer is read as the loop goes, so the tool never stalls on a full output pipe.
        answer += tool.readAllStandardOutput();
    }
    if (!sourceDone) {
        // Cancelled, timed out, or the key tool ended before its input did.
        stop(ffmpeg);
        // A tool still running here means cancellation or a timeout. A tool that already ended
        // falls through, and its exit status decides the result.
        if (tool.state() != QProcess::NotRunning) {
            stop(tool);
            return std::nullopt;
        }
    }

    // Hand over what is still buffered, then close the key tool's input.
    while (tool.bytesToWrite() > 0 && tool.state() != QProcess::NotRunning) {
        // The same limits apply while the rest of the buffer is flushed.
        if (expired()) {
            stop(tool);
            stop(ffmpeg);
            return std::nullopt;
        }
        const qint64 before = tool.bytesToWrite();
        tool.waitForBytesWritten(pollMs);
        if (tool.bytesToWrite() < before)
            idle.restart();
    }
    // Closing the channel gives the tool end-of-file on its input.
    tool.closeWriteChannel();

    // The tool gets a fresh idle period to finish after its input closes.
    idle.restart();
    while (tool.state() != QProcess::NotRunning) {
        if (expired()) {
            stop(tool);
            stop(ffmpeg);
            return std::nullopt;
        }
        tool.waitForFinished(pollMs);
        answer += tool.readAllStandardOutput();
    }
    answer += tool.readAllStandardOutput();
    const bool toolOk = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    // Reaps FFmpeg, which has normally ended by now; one that is still running is killed.
    if (!ffmpeg.waitForFinished(limits.idleMs))
        stop(ffmpeg);

    if (!toolOk)
        return std::nullopt;
    // Invalid UTF-8 or an answer that is blank after trimming gives no key.
    const std::optional<QString> text = decodeStrictUtf8(answer);
    if (!text)
        return std::nullopt;
    const QString key = text->trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}
