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
        static constexpr double playbackRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
        static constexpr bool automaticPlaylistNavigation = false;
    };

    using QObject::QObject;

    // False while no player owns the session: the controls show nothing.
    virtual bool isActive() const = 0;
    virtual QString title() const = 0;
    virtual QString artist() const = 0;
    // A file URL of the playing file's cover, empty when there is none.
    virtual QString artworkUrl() const = 0;
    virtual Status status() const = 0;
    virtual qint64 positionUs() const = 0;
    virtual qint64 durationUs() const = 0;
    // The program's volume, 0..1 (0 while muted).
    virtual double volume() const = 0;

    // Commands from the operating system.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void seekBy(qint64 offsetUs) = 0;
    virtual void setPosition(qint64 positionUs) = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Sets the program's volume as its own volume slider does.
    virtual void setVolume(double volume) = 0;

signals:
    void metadataChanged();
    void statusChanged();
    void volumeChanged();
};
