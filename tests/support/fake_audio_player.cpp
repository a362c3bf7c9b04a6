/*
 * Implements the fake audio player's commands. Each command appends its text to log, or its value
 * to volumes, and most of them update the playing flag. open and play can suspend on the released
 * signal until the test calls release or dispose. open resets the per-file state only after any
 * hold, then reports a pending durationOnOpen, and only then checks for disposal and failure, so a
 * failing open still leaves that reset state behind.
 */
#include "fake_audio_player.h"

#include "player/player_command_error.h"

#include <qcoro/qcorosignal.h>

#include <utility>

QCoro::Task<> FakeAudioPlayer::open(MediaDescription media) {
    log << QStringLiteral("open ") + media.uri;
    playing = false;
    if (holdOpen)
        co_await qCoro(this, &FakeAudioPlayer::released);
    // The new file starts: what was known of the old one no longer holds,
    // and the new one may tell its length before the open returns.
    reportedDuration = 0;
    seekable = true;
    buffering = false;
    // std::exchange consumes durationOnOpen, so it applies to a single open: set to 5000000, this
    // open reports 5000000 and the next open reports nothing.
    if (const qint64 d = std::exchange(durationOnOpen, 0); d > 0)
        reportDuration(d);
    // Checked after the wait, so a dispose that releases a held open makes that open throw the
    // command error.
    if (disposed)
        throw PlayerCommandError(QStringLiteral("open"), PlayerCommandError::disposed, QStringLiteral("player disposed"));
    if (failOpen || failUris.contains(media.uri))
        throw SonavellError(QStringLiteral("cannot open ") + media.uri);
    opened = media.uri;
    // section with -1 keeps the text after the last slash: /music/a.flac gives a.flac, and a uri
    // without any slash is kept whole.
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
