#include "fake_audio_player.h"

#include "player/player_command_error.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<> FakeAudioPlayer::open(MediaDescription media) {
    log << QStringLiteral("open ") + media.uri;
    playing = false;
    if (holdOpen)
        co_await qCoro(this, &FakeAudioPlayer::released);
    if (disposed)
        throw PlayerCommandError(QStringLiteral("open"), PlayerCommandError::disposed, QStringLiteral("player disposed"));
    if (failOpen)
        throw SonavellError(QStringLiteral("cannot open ") + media.uri);
    opened = media.uri;
    title = media.uri.section(QLatin1Char('/'), -1);
    emit mediaTitleChanged(title);
    emit mediaInfoChanged();
}

QCoro::Task<> FakeAudioPlayer::play() {
    log << QStringLiteral("play");
    playing = true;
    emit playingChanged(true);
    if (holdPlay)
        co_await qCoro(this, &FakeAudioPlayer::released);
}

QCoro::Task<> FakeAudioPlayer::pause() {
    log << QStringLiteral("pause");
    playing = false;
    emit playingChanged(false);
    co_return;
}

QCoro::Task<> FakeAudioPlayer::stop() {
    log << QStringLiteral("stop");
    playing = false;
    co_return;
}

QCoro::Task<> FakeAudioPlayer::seek(qint64 positionUs, bool) {
    log << QStringLiteral("seek %1").arg(positionUs);
    co_return;
}

QCoro::Task<> FakeAudioPlayer::setVolume(double volume) {
    volumes << volume;
    co_return;
}
