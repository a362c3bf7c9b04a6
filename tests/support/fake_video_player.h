#pragma once

#include "player/video_player.h"
#include "utils/async.h"

#include <QStringList>

// A video player that records what it is asked ("open <uri>", "volume <v>",
// "aid <id>", ...); every command completes at once, an open fails when told
// to. The test emits the player's events itself.
class FakeVideoPlayer : public VideoPlayer {
public:
    QStringList calls;
    bool failOpen = false;
    QStringList failUris; // opens of these fail too
    bool* destroyed = nullptr;
    ~FakeVideoPlayer() override {
        if (destroyed)
            *destroyed = true;
    }
    mpv_handle* handle() const override { return nullptr; }
    QCoro::Task<> setMpvProperty(QString n, QString v) override {
        calls << "prop " + n + "=" + v;
        co_return;
    }
    QCoro::Task<> open(QString uri) override {
        calls << "open " + uri;
        if (failOpen || failUris.contains(uri))
            throw SonavellError("cannot open " + uri);
        co_return;
    }
    QCoro::Task<> playOrPause() override {
        calls << "toggle";
        co_return;
    }
    QCoro::Task<> seek(qint64 ms) override {
        calls << "seek " + QString::number(ms);
        co_return;
    }
    QCoro::Task<> setVolume(double v) override {
        calls << "volume " + QString::number(v);
        co_return;
    }
    QCoro::Task<> selectAudioTrack(PlayerTrackInfo t) override {
        calls << "aid " + t.id;
        co_return;
    }
    QCoro::Task<> selectSubtitleTrack(PlayerTrackInfo t) override {
        calls << "sid " + t.id;
        co_return;
    }
    QCoro::Task<> addSubtitleFile(QString uri) override {
        calls << "sub-add " + uri;
        co_return;
    }
    QCoro::Task<> stop() override {
        calls << "stop";
        co_return;
    }
    QStringList selections() const {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith("aid ") || c.startsWith("sid ") || c.startsWith("sub-add "))
                out << c;
        return out;
    }
};
