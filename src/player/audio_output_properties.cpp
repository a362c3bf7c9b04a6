/*
 * Turns the output settings into libmpv property pairs. An "auto" driver becomes an empty value,
 * and an empty device or channel layout becomes "auto". The sample rate is added only when
 * positive.
 */
#include "player/audio_output_properties.h"

#include "player/mpv_audio_player.h"

QList<QPair<QString, QString>> mpvOutputProperties(const AudioOutputSettings& s) {
    QList<QPair<QString, QString>> props;
    props.append({QStringLiteral("ao"), s.driver == QLatin1String("auto") ? QString() : s.driver});
    props.append({QStringLiteral("audio-device"), s.device.isEmpty() ? QStringLiteral("auto") : s.device});
    props.append({QStringLiteral("audio-channels"), s.channels.isEmpty() ? QStringLiteral("auto") : s.channels});
    if (s.sampleRate > 0)
        props.append({QStringLiteral("audio-samplerate"), QString::number(s.sampleRate)});
    props.append({QStringLiteral("af"), MpvAudioPlayer::filterChain(s.effects)});
    return props;
}
