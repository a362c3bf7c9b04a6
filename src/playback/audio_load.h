#pragma once

#include <QString>
#include <QtGlobal>

// One load of the audio engine: the file or stream that a play or a paused
// load opens on the active player, or that a crossfade starts on the other
// one. The engine keeps its current load and checks every player report and
// every later step of its own operations against it: a report or a step that
// belongs to an older load changes nothing, and a load that failed or ended
// is never shown as playing or connecting.
struct AudioLoad {
    enum class Phase {
        opening, // asked for and not started yet (a stream: connecting)
        started, // the engine has started it; the player's reports rule
        failed,  // it could not be opened or started
        ended,   // it played to its end
    };
    enum class Failure {
        none,
        media,  // the file could not be opened or played
        stream, // the stream did not start
        output, // the sound output did not open
    };

    quint64 serial = 0;
    QString path;
    bool stream = false;
    Phase phase = Phase::opening;
    Failure failure = Failure::none;
    // The player has the file open: its reports belong to this load.
    bool opened = false;
    bool positionKnown = false;
    // The player reported the end while an operation of the engine was
    // still under way; acted on once it is over, unless the player plays.
    bool endPending = false;

    bool failed() const { return phase == Phase::failed; }
    // Neither failed nor ended: the player's reports of it count.
    bool current() const { return phase == Phase::opening || phase == Phase::started; }
};
