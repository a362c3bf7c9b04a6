/*
 * Decides which cover the visualizer shows by following the audio engine's current path and asking
 * the library for that track's artwork flag and revision. _follow connects the services' signals,
 * _onEngineChanged and _onTracksChanged filter the notifications, and _lookUp performs the lookup
 * and emits artworkChanged only when the shown path, flag or revision differ.
 */
#include "modules/main/content/visualizer_artwork.h"

#include "library/library_change.h"
#include "library/library_service.h"
#include "playback/audio_service.h"
#include "utils/service_registry.h"

#include <QTimer>

VisualizerArtwork::VisualizerArtwork(QObject* parent) : QObject(parent) {
    // After QML had the chance to hand in test services.
    QTimer::singleShot(0, this, [this] {
        if (_connections.isEmpty())
            _follow();
    });
}

void VisualizerArtwork::setServices(AudioService* audio, LibraryService* library) {
    _audio = audio;
    _library = library;
    _follow();
}

void VisualizerArtwork::_follow() {
    for (const auto& c : std::as_const(_connections))
        disconnect(c);
    _connections.clear();
    if (!_audio)
        _audio = ServiceRegistry::get<AudioService>();
    if (!_library)
        _library = ServiceRegistry::get<LibraryService>();
    if (_audio)
        _connections << connect(_audio, &AudioService::changed, this, &VisualizerArtwork::_onEngineChanged);
    if (_library)
        _connections << connect(_library, &LibraryService::tracksChanged, this, &VisualizerArtwork::_onTracksChanged)
                     << connect(_library, &LibraryService::queueChanged, this, &VisualizerArtwork::_onTracksChanged);
    // Clearing _looked forces a lookup even when the new services report the same path as before.
    _looked = false;
    _onEngineChanged();
}

void VisualizerArtwork::_onEngineChanged() {
    const QString path = _audio ? _audio->currentPathText() : QString();
    // Engine notifications that leave the path unchanged look nothing up.
    if (_looked && path == _lastPath)
        return;
    _lastPath = path;
    _looked = true;
    _lookUp();
}

void VisualizerArtwork::_onTracksChanged(const LibraryChange& change) {
    if (_lastPath.isEmpty())
        return;
    // Both tracksChanged and queueChanged arrive here. Only a reset, or a row change naming the
    // current path, can alter its cover.
    const bool names = change.kind == LibraryChange::Kind::reset
                       || (change.kind == LibraryChange::Kind::rowsChanged && change.paths.contains(_lastPath));
    if (names)
        _lookUp();
}

void VisualizerArtwork::_lookUp() {
    bool has = false;
    quint32 revision = 0;
    if (!_lastPath.isEmpty() && _library) {
        ++_lookups;
        if (const auto track = _library->trackForPath(_lastPath); track && track->hasArtwork) {
            has = true;
            revision = track->artworkRevision;
        }
    }
    // Without artwork the shown path is empty, and the signal fires only when one of the three
    // values changes.
    const QString shown = has ? _lastPath : QString();
    if (has == _hasArtwork && revision == _revision && shown == _shownPath)
        return;
    _hasArtwork = has;
    _revision = revision;
    _shownPath = shown;
    emit artworkChanged();
}
