/*
 * Wraps libavformat, libavcodec and libswresample. open picks the best audio stream and sets up a
 * resampler to interleaved float at the source rate with at most two channels. decode pulls one
 * frame per call through the codec's send/receive API, and seek repositions the demuxer and
 * flushes the codec. close releases every context; open calls it first and on each failed step,
 * and the destructor calls it too, so a half-opened decoder does not remain.
 */
#include "player/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

AudioDecoder::~AudioDecoder() { close(); }

// The libav free functions null the pointers they are given, so close can run repeatedly.
void AudioDecoder::close() {
    if (_swr)
        swr_free(&_swr);
    if (_codec)
        avcodec_free_context(&_codec);
    if (_format)
        avformat_close_input(&_format);
    if (_packet)
        av_packet_free(&_packet);
    if (_frame)
        av_frame_free(&_frame);
    _stream = -1;
    _rate = _channels = 0;
    _durationUs = _nextUs = 0;
}

bool AudioDecoder::open(const QString& uri, const QString& userAgent) {
    close();
    QByteArray path = uri.startsWith(QStringLiteral("file://")) ? uri.mid(7).toUtf8() : uri.toUtf8();
    AVDictionary* options = nullptr;
    if (!userAgent.isEmpty())
        av_dict_set(&options, "user_agent", userAgent.toUtf8().constData(), 0);
    // A 15 s I/O timeout in microseconds, so a stalled network read fails instead of blocking the
    // worker.
    av_dict_set(&options, "rw_timeout", "15000000", 0);
    const int rc = avformat_open_input(&_format, path.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return false;
    if (avformat_find_stream_info(_format, nullptr) < 0) {
        close();
        return false;
    }
    const AVCodec* decoder = nullptr;
    _stream = av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (_stream < 0 || !decoder) {
        close();
        return false;
    }
    AVStream* st = _format->streams[_stream];
    _codec = avcodec_alloc_context3(decoder);
    if (!_codec || avcodec_parameters_to_context(_codec, st->codecpar) < 0 || avcodec_open2(_codec, decoder, nullptr) < 0) {
        close();
        return false;
    }
    _rate = _codec->sample_rate;
    // Anything wider than stereo is downmixed to two channels; a mono source stays mono.
    _channels = std::min(_codec->ch_layout.nb_channels, 2);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, _channels);
    if (swr_alloc_set_opts2(&_swr, &outLayout, AV_SAMPLE_FMT_FLT, _rate, &_codec->ch_layout, _codec->sample_fmt, _rate, 0,
                            nullptr) < 0 ||
        swr_init(_swr) < 0) {
        close();
        return false;
    }
    if (_format->duration > 0)
        _durationUs = _format->duration;
    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    return true;
}

bool AudioDecoder::decode(std::vector<float>& out, qint64& startUs) {
    if (!_codec)
        return false;
    while (true) {
        // Already decoded frames are drained first; another packet is read only while the codec
        // has none ready.
        const int r = avcodec_receive_frame(_codec, _frame);
        if (r == 0) {
            const AVStream* st = _format->streams[_stream];
            // A frame without a timestamp continues from the end of the previous one.
            if (_frame->best_effort_timestamp != AV_NOPTS_VALUE)
                _nextUs = av_rescale_q(_frame->best_effort_timestamp, st->time_base, AVRational{1, 1000000});
            startUs = _nextUs;
            const size_t before = out.size();
            out.resize(before + size_t(_frame->nb_samples) * size_t(_channels));
            uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + before);
            const int n = swr_convert(_swr, &dst, _frame->nb_samples, const_cast<const uint8_t**>(_frame->extended_data),
                                      _frame->nb_samples);
            // Shrinks the buffer to what the resampler actually wrote.
            out.resize(before + size_t(std::max(n, 0)) * size_t(_channels));
            _nextUs += qint64(_frame->nb_samples) * 1000000 / _rate;
            av_frame_unref(_frame);
            return true;
        }
        if (r == AVERROR_EOF)
            return false;
        const int rr = av_read_frame(_format, _packet);
        if (rr < 0) {
            // At end of input the codec is flushed, but at most one pending frame is fetched and
            // it is discarded.
            avcodec_send_packet(_codec, nullptr);
            if (avcodec_receive_frame(_codec, _frame) == 0) {
                av_frame_unref(_frame);
            }
            return false;
        }
        if (_packet->stream_index == _stream)
            avcodec_send_packet(_codec, _packet);
        av_packet_unref(_packet);
    }
}

bool AudioDecoder::seek(qint64 us) {
    if (!_format)
        return false;
    const AVStream* st = _format->streams[_stream];
    // Negative times clamp to 0; with AVSEEK_FLAG_BACKWARD the demuxer lands at or before the
    // target, so later chunks may start before `us`.
    const int64_t ts = av_rescale_q(std::max<qint64>(us, 0), AVRational{1, 1000000}, st->time_base);
    if (av_seek_frame(_format, _stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(_codec);
    _nextUs = us;
    return true;
}
