#pragma once

#include "player/video_player.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QVariant>

#include <optional>

class MpvPlayer;

// The video-player layer on its own libmpv handle with the libmpv video
// output (frames go to the render API, see VideoOutputController). Opening a
// file starts playback. File URIs are handed to libmpv as plain paths, so
// no character of a file name is read as an escape.
class MpvVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    // `options` are set before the player starts (tests pass "ao" "null").
    explicit MpvVideoPlayer(const QList<QPair<QString, QString>>& options = {}, QObject* parent = nullptr);
    ~MpvVideoPlayer() override;

    mpv_handle* handle() const override;

    QCoro::Task<> setMpvProperty(QString name, QString value) override;
    QCoro::Task<> open(QString uri) override;
    QCoro::Task<> playOrPause() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> selectAudioTrack(PlayerTrackInfo track) override;
    QCoro::Task<> selectSubtitleTrack(PlayerTrackInfo track) override;
    QCoro::Task<> addSubtitleFile(QString uri) override;
    QCoro::Task<> stop() override;

    // A file URI as the local path libmpv opens literally: "file://" and the
    // slash before a drive letter come off; nothing is percent-decoded.
    // Other text is returned as it is.
    static QString uriToPlayerPath(const QString& uri);
    // libmpv's "track-list" node as the layer's lists.
    static PlayerTrackList parseTrackList(const QVariant& node);

    // Whether a subtitle codec is a picture (DVD, Blu-ray, DVB) rather than
    // text: pictures are drawn by libmpv, text by the views.
    static bool isBitmapSubtitleCodec(const QString& codec);

private:
    void _emitSelection();
    void _updateSubtitleDrawing();
    void _emitPlaying();

    MpvPlayer* _mpv;
    PlayerTrackList _tracks;
    QString _vid = QStringLiteral("auto");
    QString _aid = QStringLiteral("auto");
    QString _sid = QStringLiteral("auto");
    QSet<QString> _bitmapSubtitleIds;
    bool _drawsSubtitles = false;
    // libmpv's "pause" and "idle-active", from which playing follows.
    bool _paused = false;
    bool _idle = true;
    std::optional<bool> _playing;
};
