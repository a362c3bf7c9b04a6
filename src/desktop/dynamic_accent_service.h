#pragma once

#include "state/enums.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppState;
class AudioService;
class LibraryService;

// Makes the accent follow the playing track's cover while the user has chosen
// the dynamic accent: the cover is reduced to one of the presets in a
// short-lived worker thread, and only the newest result is applied.
class DynamicAccentService : public QObject {
    Q_OBJECT

public:
    // Which cover a track has: the same path and revision is the same picture
    // (a rewritten cover gets a new revision even with equal bytes).
    struct ArtworkKey {
        QString path;
        quint64 revision = 0;
        bool operator==(const ArtworkKey&) const = default;
    };
    // What the service reads from the audio engine and the library.
    struct Sources {
        std::function<QString()> currentPath;                                  // empty: none
        std::function<bool()> editReload;                                      // the edit-reload freeze
        std::function<std::optional<ArtworkKey>(const QString& path)> artwork; // absent: no cover
        std::function<QCoro::Task<QByteArray>(const QString& path)> artworkBytes; // may take turns
    };

    DynamicAccentService(AppState* appState, Sources sources, QObject* parent = nullptr);
    ~DynamicAccentService() override;

    // Created with the three services and listening to all of them.
    static DynamicAccentService* create(AppState* appState, AudioService* audio, LibraryService* library,
                                        QObject* parent = nullptr);
    // The current path and the edit-reload flag from the audio engine, whose
    // notifications it then follows.
    void attachAudio(AudioService* audio);
    // Reads covers from the library (the current track's revision and bytes,
    // through its bounded cache) and listens to its changes.
    void attachLibrary(LibraryService* library);

    // The three listeners (the audio engine, the app state and the library
    // notify them).
    void onAudioChanged();
    void onAppStateChanged();
    void onLibraryChanged();
    void dispose();

    QCoro::Task<> refresh();

    // The reduction the worker runs: decode, 100 px wide, palette, best
    // candidate. Absent when the image cannot be decoded or has no colour.
    static std::optional<Sonavell::AccentColors> computeArtworkAccent(const QByteArray& bytes);
    static Sonavell::AccentColors closestAccent(const QColor& colour);

    // Refreshes begun so far (each one may apply only while it is the newest).
    int generation() const { return _generation; }

signals:
    // A refresh ended: applied or dropped.
    void refreshFinished(int generation, bool applied);

private:
    std::optional<ArtworkKey> _currentArtwork() const;

    QPointer<AppState> _appState;
    Sources _sources;
    std::optional<QString> _lastPath;
    std::optional<ArtworkKey> _lastArtwork;
    bool _lastDynamic = false;
    bool _reloadPending = false;
    int _generation = 0;
    bool _disposed = false;
    QMetaObject::Connection _appStateConnection;
    QMetaObject::Connection _libraryConnection;
    QMetaObject::Connection _audioConnection;
};
