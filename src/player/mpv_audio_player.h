#pragma once

#include "player/audio_player.h"
#include "player/mpv_player.h"

class AnalysisTap;

// The audio player over one libmpv handle, with the analysis tap that feeds
// the visualizers following it.
class MpvAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    // `extraOptions` are set before the handle starts (tests pass ao=null).
    explicit MpvAudioPlayer(const QList<std::pair<QString, QString>>& extraOptions = {}, QObject* parent = nullptr);
    ~MpvAudioPlayer() override;

    QCoro::Task<> open(MediaDescription media) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionUs, bool exact) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setGapless(bool on) override;
    QCoro::Task<> setClientName(QString name) override;
    void setSpectrumSettings(const SpectrumSettings& settings) override;
    void setFeedsActive(bool active) override;
    void setSpectrumActive(bool active) override;
    QCoro::Task<> setDriver(QString driver) override;
    QCoro::Task<> setDevice(AudioOutputDevice device) override;
    QCoro::Task<> setChannels(QString layout) override;
    QCoro::Task<> setSampleRate(qint64 hz) override;
    QCoro::Task<> setMediaRole(bool music) override;
    QCoro::Task<> setEffects(AudioEffects effects) override;
    QCoro::Task<> setRawProperty(QString name, QVariant value) override;
    qint64 duration() const override { return _duration; }
    qint64 position() const override { return _position; }
    bool isPlaying() const override { return _playing; }
    bool isSeekable() const override { return _seekable; }
    bool isBuffering() const override { return _buffering; }
    QString mediaTitle() const override { return _title; }
    QString mediaPath() const override { return _path; }
    QString mediaArtist() const override { return _artist; }
    QCoro::Task<> dispose() override;

    // For tests and benchmarks that count the tap's work.
    const AnalysisTap* analysisTap() const { return _tap; }

    // libmpv's per-file option list for a media description, each value
    // quoted so that no character of it can start another option. Throws
    // SonavellError for a header that would split the request.
    static QString fileOptions(const MediaDescription& media);
    // libmpv's "af" text for an effect chain.
    static QString filterChain(const AudioEffects& effects);

private:
    void _observe();
    void _updatePlaying();

    MpvPlayer* _mpv = nullptr;
    AnalysisTap* _tap = nullptr;
    qint64 _duration = 0;
    qint64 _position = 0;
    bool _paused = true;
    bool _idle = true;
    bool _playing = false;
    bool _seekable = true;
    bool _buffering = false;
    bool _disposed = false;
    QString _path;
    QString _artist;
    QString _title;
};
