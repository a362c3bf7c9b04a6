#pragma once

#include <QObject>
#include <QString>

// What the system media controls read of the playing media, and the commands
// they send back. The player side implements it; the hosts in platform/<os>/
// see only this, so the platform layer never depends on playback.
class MediaSession : public QObject {
    Q_OBJECT
public:
    enum class Status { stopped, playing, paused };

    // The media the controls show. Every field belongs to the same load: a
    // new load gets a new id, and the fields are announced together.
    struct Metadata {
        // Unique for each load during the run; 0 while nothing is current.
        quint64 id = 0;
        QString title;
        QString artist;
        QString album;
        // A file URL of the cover, empty when there is none.
        QString artworkUrl;
        // 0 while the length is not known (or the media has none).
        qint64 lengthUs = 0;
        bool operator==(const Metadata&) const = default;
    };

    // What the session offers the system, one constant for the run.
    struct Configuration {
        static constexpr const char* applicationName = "Sonavell";
        static constexpr bool canPlay = true, canPause = true, canPlayPause = true, canGoNext = true,
                              canGoPrevious = true, canSeek = true;
        static constexpr bool favourite = false;
        static constexpr bool pauseOnInterruption = true; // and resume after it
        // For controls with step buttons (MPRIS has none: its clients seek by
        // their own offsets).
        static constexpr qint64 fastForwardStepUs = 15'000'000, rewindStepUs = 15'000'000;
        // The players play at their own speed only: a control that offered
        // other rates would promise what never happens.
        static constexpr double playbackRate = 1.0;
        static constexpr bool automaticPlaylistNavigation = false;
    };

    using QObject::QObject;

    virtual Metadata metadata() const = 0;
    virtual Status status() const = 0;
    // The current media's position; 0 while nothing is current.
    virtual qint64 positionUs() const = 0;
    // The program's volume, 0..1 (0 while muted).
    virtual double volume() const = 0;

    // Commands from the operating system.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    // Relative to the current position; before the start it seeks to the
    // start, past the end it goes to the next track.
    virtual void seekBy(qint64 offsetUs) = 0;
    // Only for the current track (`trackId` is its id) and within its
    // length; anything else is ignored.
    virtual void setPosition(quint64 trackId, qint64 positionUs) = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Sets the program's volume as its own volume slider does.
    virtual void setVolume(double volume) = 0;

signals:
    // The metadata, the status or the volume changed (any of them, once per
    // real change).
    void changed();
    // The position jumped (a seek, however it was started), not ordinary
    // progress.
    void seeked(qint64 positionUs);
};
