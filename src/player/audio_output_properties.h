#pragma once

#include "player/audio_feeds.h"

#include <QList>
#include <QPair>
#include <QString>

// The audio engine's output choices and effects, for a player that is not
// one of its own: a video's sound goes to the same device through the same
// effects. (The media role is the whole program's: see MediaRole.)
struct AudioOutputSettings {
    QString driver;                            // empty or "auto": the player's default
    QString device = QStringLiteral("auto");   // "auto": the player chooses
    QString channels = QStringLiteral("auto"); // libmpv layout text
    qint64 sampleRate = 0;                     // 0: automatic, never sent
    AudioEffects effects;
};

// The libmpv properties for those settings, in the order they are set. The
// driver, device and filter chain always appear ("" and "auto" being
// libmpv's defaults), so a choice taken back also reaches a running player.
QList<QPair<QString, QString>> mpvOutputProperties(const AudioOutputSettings& settings);
