#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Puts the app's own AudioService and VideoService (the registry's, which
// QML sees) into a playback state without real players: the first call gives
// both services recording fakes for the rest of the process. Every call
// returns once the service has taken the command. Reachable from QML
// (register it).
class PlaybackFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void playAudio(const QString& path);
    Q_INVOKABLE void stopAudio();
    // The playing audio player reports its position, as it does on every
    // tick while playing; false when no player is active.
    Q_INVOKABLE bool tickAudio(double positionMs);
    Q_INVOKABLE void playVideo(const QString& path);
    Q_INVOKABLE void stopVideo();
    // The video player reports a subtitle cue (empty: none on screen).
    Q_INVOKABLE void showSubtitle(const QString& text);
    // The video player reports its tracks ([{ id, title, language, external,
    // file }], file being the external file's path as the player names it;
    // after the player's own "auto" and "no") and the selected ids.
    Q_INVOKABLE void reportTracks(const QVariantList& audio, const QVariantList& subtitles,
                                  const QString& audioId, const QString& subtitleId);
    // Loads `path` as the video's external subtitle file, as if picked in
    // the file dialog.
    Q_INVOKABLE void loadExternalSubtitle(const QString& path);
    // What the video player was asked since the video opened ("sid 2", ...).
    Q_INVOKABLE QStringList videoCalls() const;
    // Both services back to idle.
    Q_INVOKABLE void stopAll();
};
