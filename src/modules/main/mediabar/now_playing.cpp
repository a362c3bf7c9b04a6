/*
 * Turns the audio engine's current path and a library lookup of it into what the info bar shows:
 * title, artist, album, badge and artwork. describe is a pure function of an Input snapshot.
 * refresh builds that snapshot from the services, remembers the last track found and hands the
 * View to _apply, which emits only the properties that changed. setServices connects the relevant
 * service signals to _schedule, which merges a burst of them into one refresh on the next
 * event-loop turn.
 */
#include "modules/main/mediabar/now_playing.h"

#include "library/library_service.h"
#include "playback/audio_service.h"
#include "playback/video_service.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QTimer>

using Sonavell::AudioPlayerState;
using Sonavell::StreamKind;

namespace {

QString lastSegment(const QString& path) {
    // Either separator counts; e.g. "C:\a\b.mp3" gives "b.mp3", and a path with no separator gives
    // -1 + 1 = 0, the whole string.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QString text(const QVariantMap& track, const char* key) {
    // A missing key gives an empty string.
    return track.value(QLatin1String(key)).toString();
}

} // namespace

QString NowPlaying::badgeFor(const QString& path, bool foundNow, StreamKind kind) {
    if (MediaFiles::isStreamUrl(path)) {
        // YouTube gets the live label only with a current library match and a live stream kind.
        if (MediaFiles::isYoutubeUrl(path))
            return foundNow && kind == StreamKind::youtubeLive ? QStringLiteral("YOUTUBE/LIVE") : QStringLiteral("YOUTUBE");
        // Without a current match, any other stream is labelled generically and its kind is not
        // read.
        if (!foundNow)
            return QStringLiteral("STREAM");
        if (MediaFiles::isSoundcloudUrl(path))
            return QStringLiteral("SOUNDCLOUD");
        return kind == StreamKind::radio ? QStringLiteral("RADIO") : QStringLiteral("STREAM");
    }
    // A dot in a folder name is no extension: only the file's own name counts.
    const QString name = lastSegment(path);
    // E.g. "/music/v1.2/song" gives "song", which has no dot and so no badge, while "song.flac"
    // gives "FLAC".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toUpper();
}

NowPlaying::View NowPlaying::describe(const Input& in) {
    View view;
    // While a video is active the bar is hidden: the default View has shown false.
    if (in.videoActive)
        return view;
    // Stopped is shown even when no track is known.
    if (in.state == AudioPlayerState::stopped) {
        view.shown = true;
        view.stopped = true;
        view.badge = QStringLiteral("STOPPED");
        return view;
    }
    const bool foundNow = !in.found.isEmpty();
    // The remembered track stands in for its own path only, or for no path
    // while a tag edit reloads the file.
    const QString rememberedPath = text(in.remembered, "path");
    // E.g. with the remembered track at "a.mp3" and no match now, engine path "a.mp3" still shows
    // it, "b.mp3" hides the bar, and an empty path shows it only while editReload is set.
    const bool standIn = !foundNow && !in.remembered.isEmpty()
                         && (rememberedPath == in.path || (in.path.isEmpty() && in.editReload));
    if (!foundNow && !standIn)
        return view;
    const QVariantMap& track = foundNow ? in.found : in.remembered;
    const QString path = text(track, "path");
    view.shown = true;
    view.title = text(track, "title");
    // A track with no title tag falls back to its file name.
    if (view.title.isEmpty())
        view.title = lastSegment(path);
    // Stream status replaces the title only for a current match, and failure takes precedence over
    // connecting.
    if (foundNow && in.streamFailed)
        view.title = QStringLiteral("Stream unavailable");
    else if (foundNow && in.streamConnecting)
        view.title = QStringLiteral("Retrieving stream…");
    view.artist = text(track, "artist");
    view.album = text(track, "album");
    view.artworkUrl = text(track, "artworkUrl");
    view.badge = badgeFor(path, foundNow, in.kind);
    return view;
}

NowPlaying::NowPlaying(QObject* parent) : QObject(parent) {
    // The same instances the QML singletons hand out, made on first use.
    setServices(ServiceRegistry::get<AudioService>(), ServiceRegistry::get<LibraryService>());
}

void NowPlaying::setServices(AudioService* audio, LibraryService* library) {
    // Drops the previous services' connections, so a second call does not leave the old signals
    // wired as well.
    for (const auto& link : std::as_const(_links))
        disconnect(link);
    _links.clear();
    _audio = audio;
    _library = library;
    if (audio) {
        // Everything the rules read except the position.
        for (auto signal : {&AudioService::currentPathChanged, &AudioService::stateChanged,
                            &AudioService::streamFailedChanged, &AudioService::streamConnectingChanged,
                            &AudioService::currentStreamKindChanged, &AudioService::editReloadChanged})
            _links << connect(audio, signal, this, &NowPlaying::_schedule);
    }
    if (library) {
        _links << connect(library, &LibraryService::tracksChanged, this, &NowPlaying::_schedule);
        _links << connect(library, &LibraryService::queueChanged, this, &NowPlaying::_schedule);
    }
    // The video signal is tied to having audio, matching refresh, which reads the video state only
    // then.
    if (audio)
        _links << connect(ServiceRegistry::get<VideoService>(), &VideoService::activeChanged, this,
                          &NowPlaying::_schedule);
    // Builds the view at once, so the properties are right before any signal arrives.
    refresh();
}

void NowPlaying::_schedule() {
    // One timer per event-loop turn, however many signals fire in it.
    if (_pending)
        return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() in between clears _pending, so this queued run then does nothing.
        if (_pending)
            refresh();
    });
}

void NowPlaying::refresh() {
    _pending = false;
    Input in;
    if (_audio) {
        in.path = _audio->currentPathText();
        in.state = _audio->state();
        in.editReload = _audio->editReload();
        in.streamFailed = _audio->streamFailed();
        in.streamConnecting = _audio->streamConnecting();
        in.kind = _audio->currentStreamKind();
    }
    if (_audio)
        in.videoActive = ServiceRegistry::get<VideoService>()->active();
    // No lookup for an empty path; _lookups counts each one made.
    if (_library && !in.path.isEmpty()) {
        ++_lookups;
        in.found = _library->lookupTrack(in.path);
    }
    // Replaced only on a match, so the remembered track survives turns where the lookup finds
    // nothing.
    if (!in.found.isEmpty())
        _remembered = in.found;
    in.remembered = _remembered;
    _apply(describe(in));
}

void NowPlaying::_apply(const View& view) {
    // The previous view is kept to compare each field against.
    const View old = std::exchange(_view, view);
    if (old.shown != view.shown)
        emit shownChanged();
    if (old.stopped != view.stopped)
        emit stoppedChanged();
    if (old.title != view.title)
        emit titleChanged();
    if (old.artist != view.artist)
        emit artistChanged();
    if (old.album != view.album)
        emit albumChanged();
    if (old.badge != view.badge)
        emit badgeChanged();
    if (old.artworkUrl != view.artworkUrl)
        emit artworkUrlChanged();
}
