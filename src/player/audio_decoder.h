#pragma once

#include <QString>

#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;

// Decodes the first audio stream of a file or URL to interleaved 32-bit float
// samples at its own rate, at most two channels. Used off the UI thread only.
class AudioDecoder {
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool open(const QString& uri, const QString& userAgent = {});
    void close();
    bool isOpen() const { return _codec != nullptr; }
    int sampleRate() const { return _rate; }
    int channels() const { return _channels; }
    // 0 when unknown.
    qint64 durationUs() const { return _durationUs; }

    // Decodes the next chunk and appends it to `out`; `startUs` receives the
    // time of its first sample. False at the end or on an error.
    bool decode(std::vector<float>& out, qint64& startUs);
    bool seek(qint64 us);

private:
    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    SwrContext* _swr = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    int _stream = -1;
    int _rate = 0;
    int _channels = 0;
    qint64 _durationUs = 0;
    qint64 _nextUs = 0;
};
