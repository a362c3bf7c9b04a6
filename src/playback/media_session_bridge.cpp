#include "playback/media_session_bridge.h"

#include "library/library_change.h"
#include "library/library_service.h"
#include "playback/audio_service.h"
#include "playback/video_service.h"
#include "tags/tag_parser.h"
#include "utils/async.h"
#include "utils/media_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

using Sonavell::AudioPlayerState;

namespace {
// The local file a media path names; empty for a stream.
QString sessionLocalFile(const QString& path) {
    if (path.startsWith(QLatin1String("file://")))
        return QUrl(path).toLocalFile();
    if (path.contains(QLatin1String("://")))
        return {};
    return path;
}

// The last segment of a path split at "/" or "\", as the window titles a
// track without one.
QString sessionBaseName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

void dropSessionLinks(QList<QMetaObject::Connection>& links) {
    for (const auto& c : std::as_const(links))
        QObject::disconnect(c);
    links.clear();
}

QString sessionText(const std::optional<QString>& value) { return value.value_or(QString()); }

QString sessionFirstOf(std::initializer_list<QString> candidates) {
    for (const QString& c : candidates)
        if (!c.isEmpty())
            return c;
    return {};
}

// Writes the cover where the system's media controls can read it; empty when
// there is none or it is in a format they may not read.
QString writeSessionCover(const QByteArray& bytes, const QString& target) {
    const char* ext = bytes.startsWith("\x89PNG") ? ".png" : bytes.startsWith("\xff\xd8") ? ".jpg" : nullptr;
    if (!ext)
        return {};
    const QString file = target + QLatin1String(ext);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return {};
    return file;
}

struct SessionFileDetails {
    QString title, artist, album, coverFile;
};

// Runs on a pool thread: the file's own tags when asked for, and the cover
// (the row's when given, else the file's) written for the system.
SessionFileDetails readSessionDetails(const QString& mediaFile, bool readTags, QByteArray cover,
                                      const QString& target) {
    SessionFileDetails d;
    if (readTags && !mediaFile.isEmpty()) {
        if (const std::optional<TrackTags> meta = parseTrackMeta(mediaFile)) {
            d.title = sessionText(meta->title);
            d.artist = sessionText(meta->artist);
            d.album = sessionText(meta->album);
            if (cover.isEmpty() && meta->artwork)
                cover = *meta->artwork;
        }
    }
    if (!cover.isEmpty())
        d.coverFile = writeSessionCover(cover, target);
    return d;
}
} // namespace

MediaSessionBridge::MediaSessionBridge(AudioService* audio) : MediaSession(audio), _audio(audio) {
    _updateTimer.setSingleShot(true);
    _updateTimer.setInterval(0);
    connect(&_updateTimer, &QTimer::timeout, this, &MediaSessionBridge::_update);
    _coverWait.setSingleShot(true);
    _coverWait.setInterval(coverWaitMs);
    connect(&_coverWait, &QTimer::timeout, this, [this] {
        _coverWaitOver = true;
        _update();
    });
    // The engine is still being built: nothing of it is read before the
    // first turn of the event loop.
    connect(audio, &AudioService::playbackChanged, this, &MediaSessionBridge::_schedule);
    connect(audio, &AudioService::volumeChanged, this, &MediaSessionBridge::_schedule);
    connect(audio, &AudioService::seeked, this, [this](qint64 us) { _forwardSeek(Kind::audio, us); });
    _schedule();
}

MediaSessionBridge::~MediaSessionBridge() { _dropDetails(); }

void MediaSessionBridge::setPlayer(AudioPlayer* player) {
    dropSessionLinks(_playerLinks);
    _player = player;
    if (player) {
        // Only a stream's own title and artist are read from the player.
        _playerLinks << connect(player, &AudioPlayer::mediaTitleChanged, this, &MediaSessionBridge::_schedule);
        _playerLinks << connect(player, &AudioPlayer::mediaInfoChanged, this, &MediaSessionBridge::_schedule);
    }
    _schedule();
}

void MediaSessionBridge::setVideoService(VideoService* video) {
    dropSessionLinks(_videoLinks);
    _video = video;
    if (video) {
        for (auto signal : {&VideoService::activeChanged, &VideoService::currentPathChanged,
                            &VideoService::playingChanged, &VideoService::durationChanged})
            _videoLinks << connect(video, signal, this, &MediaSessionBridge::_schedule);
        _videoLinks << connect(video, &VideoService::seeked, this,
                               [this](qint64 ms) { _forwardSeek(Kind::video, ms * 1000); });
        _videoLinks << connect(video, &VideoService::outputChanged, this, &MediaSessionBridge::_followVideoPlayer);
    }
    _followVideoPlayer();
    _schedule();
}

// Each video may get a new player, which starts unpaused.
void MediaSessionBridge::_followVideoPlayer() {
    disconnect(_videoPlayerLink);
    _videoPaused = false;
    if (VideoPlayer* player = _video ? _video->player() : nullptr)
        _videoPlayerLink = connect(player, &VideoPlayer::pausedChanged, this, [this](bool paused) {
            _videoPaused = paused;
            _schedule();
        });
    _schedule();
}

void MediaSessionBridge::setLibrary(LibraryService* library) {
    dropSessionLinks(_libraryLinks);
    _library = library;
    if (library) {
        // A change to the current track's row (its tags read, an edit, a new
        // cover) changes what is shown.
        const auto concernsCurrent = [this](const LibraryChange& change) {
            if (change.kind == LibraryChange::Kind::reset || change.paths.contains(_media.path))
                _schedule();
        };
        _libraryLinks << connect(library, &LibraryService::tracksChanged, this, concernsCurrent);
        _libraryLinks << connect(library, &LibraryService::queueChanged, this, concernsCurrent);
        _libraryLinks << connect(library, &LibraryService::loadFinished, this, &MediaSessionBridge::_schedule);
    }
    _schedule();
}

void MediaSessionBridge::setSystemControlsFactory(SystemControlsFactory factory) {
    _controlsFactory = std::move(factory);
    _schedule();
}

void MediaSessionBridge::_schedule() {
    if (!_updateTimer.isActive())
        _updateTimer.start();
}

// ---------------------------------------------------------------- what is current

MediaSessionBridge::Media MediaSessionBridge::_current() const {
    if (_video && _video->active())
        return {Kind::video, _video->currentPathText(), 0, nullptr};
    if (_player && _audio->currentPath())
        return {Kind::audio, _audio->currentPathText(), _audio->loadGeneration(), _player.data()};
    return {};
}

std::optional<Track> MediaSessionBridge::_row(const QString& path) const {
    if (!_library || path.isEmpty())
        return std::nullopt;
    return _library->trackForPath(path);
}

// What has to be read off the UI thread before the media can be shown: the
// row's cover, and for a file the library holds only as an ad hoc row (or not
// at all) its own tags. An empty key when nothing is.
MediaSessionBridge::DetailsWanted MediaSessionBridge::_detailsWanted(const Media& media,
                                                                     const std::optional<Track>& row) const {
    DetailsWanted w;
    if (media.kind == Kind::none)
        return w;
    w.rowCover = row && row->hasArtwork;
    w.fileTags = media.kind == Kind::audio && !sessionLocalFile(media.path).isEmpty() && (!row || row->isAdHoc);
    if (w.rowCover || w.fileTags)
        w.key = QStringLiteral("%1\n%2\n%3")
                    .arg(media.path, w.rowCover ? QString::number(row->artworkRevision) : QStringLiteral("-"),
                         w.fileTags ? QStringLiteral("tags") : QStringLiteral("-"));
    return w;
}

MediaSession::Metadata MediaSessionBridge::_describe(const Media& media, const std::optional<Track>& row) const {
    Metadata m;
    if (media.kind == Kind::none)
        return m;
    m.id = _trackId;
    const Details* file = _details.path == media.path ? &_details : nullptr;
    // A stream says what it plays itself; what the player reports counts
    // only once it reports this load.
    const bool streamReports = media.kind == Kind::audio && MediaFiles::isStreamUrl(media.path) && _player &&
                               _audio->positionKnown();
    m.title = sessionFirstOf({row ? sessionText(row->title) : QString(), file ? file->title : QString(),
                              streamReports ? _player->mediaTitle() : QString(), sessionBaseName(media.path)});
    m.artist = sessionFirstOf({row ? sessionText(row->artist) : QString(), file ? file->artist : QString(),
                               streamReports ? _player->mediaArtist() : QString()});
    m.album = sessionFirstOf({row ? sessionText(row->album) : QString(), file ? file->album : QString()});
    if (file && !file->coverFile.isEmpty())
        m.artworkUrl = QUrl::fromLocalFile(file->coverFile).toString();
    m.lengthUs = _lengthUs(media);
    return m;
}

MediaSession::Status MediaSessionBridge::_statusOf(const Media& media) const {
    switch (media.kind) {
    case Kind::none:
        return Status::stopped;
    case Kind::video:
        if (_videoPaused)
            return Status::paused;
        // A video plays from its open on; until it has told its length it
        // is only being opened (and may never play).
        return _video->playing() || _video->duration() > 0 ? Status::playing : Status::stopped;
    case Kind::audio:
        break;
    }
    // An entry that could not be played holds nothing to pause or resume
    // (a failed stream rests paused in the engine): the system's play asks
    // the program, which tries it again.
    if (_audio->hasFailedLoad())
        return Status::stopped;
    switch (_audio->state()) {
    case AudioPlayerState::playing:
        return Status::playing;
    case AudioPlayerState::paused:
        return Status::paused;
    default:
        return Status::stopped;
    }
}

qint64 MediaSessionBridge::_lengthUs(const Media& media) const {
    if (media.kind == Kind::video)
        return _video ? _video->duration() * 1000 : 0;
    if (media.kind == Kind::audio)
        return _audio->duration();
    return 0;
}

qint64 MediaSessionBridge::positionUs() const {
    const Media media = _current();
    if (media.kind == Kind::video)
        return _video->position() * 1000;
    if (media.kind == Kind::audio)
        return _audio->position();
    return 0;
}

// ---------------------------------------------------------------- announcing

void MediaSessionBridge::_update() {
    _updateTimer.stop();
    const Media media = _current();
    if (media != _media) {
        _media = media;
        _trackId = media.kind == Kind::none ? 0 : ++_lastTrackId;
        _trackAnnounced = false;
        _coverWaitOver = false;
        _coverWait.stop();
        if (media.kind == Kind::none) {
            _heldSeek.reset();
            _dropDetails();
        }
    }
    if (media.kind != Kind::none && !_controls && _controlsFactory)
        _controls = _controlsFactory(this, this);

    const std::optional<Track> row = _row(media.path);
    const DetailsWanted wanted = _detailsWanted(media, row);
    if (wanted.key != _wantedDetails) {
        _wantedDetails = wanted.key;
        if (!wanted.key.isEmpty() && wanted.key != _details.key)
            fireAndForget(_readDetails(wanted.key, media.path, wanted.rowCover, wanted.fileTags),
                          QStringLiteral("MediaSessionBridge.details"));
    }
    // Details of another path are of no use any more once nothing is read
    // for this one.
    if (_wantedDetails.isEmpty() && _details.path != media.path)
        _dropDetails();
    const bool detailsPending = !_wantedDetails.isEmpty() && _details.key != _wantedDetails;
    // A new track waits for its cover, with its status: the system never
    // sees the new title beside the last track's picture, nor the new
    // state beside the last track.
    const bool hold = media.kind != Kind::none && !_trackAnnounced && detailsPending && !_coverWaitOver;
    if (hold && !_coverWait.isActive())
        _coverWait.start();

    Shown next = _shown;
    next.volume = _audio->volume();
    if (!hold) {
        next.metadata = _describe(media, row);
        next.status = _statusOf(media);
        _trackAnnounced = true;
        _coverWait.stop();
    }
    if (next != _shown) {
        _shown = next;
        emit changed();
    }
    if (!hold && _heldSeek)
        emit seeked(*std::exchange(_heldSeek, std::nullopt));
}

void MediaSessionBridge::_forwardSeek(Kind from, qint64 positionUs) {
    const Media media = _current();
    if (media.kind != from)
        return;
    // A seek that opens a track (a seek while stopped loads it there) is
    // told after the track itself.
    if (media != _media || !_trackAnnounced) {
        _heldSeek = positionUs;
        _schedule();
        return;
    }
    emit seeked(positionUs);
}

// ---------------------------------------------------------------- details

QCoro::Task<> MediaSessionBridge::_readDetails(QString key, QString path, bool rowCover, bool fileTags) {
    QPointer<MediaSessionBridge> self = this;
    QByteArray cover;
    if (rowCover && _library)
        cover = co_await _library->readArtwork(path);
    if (!self || key != _wantedDetails)
        co_return;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/media-session");
    // Covers a run that ended abruptly left behind (one program runs at a time).
    static bool swept = false;
    if (!std::exchange(swept, true))
        for (const QFileInfo& old : QDir(folder).entryInfoList({QStringLiteral("cover-*")}, QDir::Files))
            QFile::remove(old.filePath());
    // A new name per cover: the system caches pictures by their address.
    const QString target =
        folder + QStringLiteral("/cover-%1-%2").arg(QCoreApplication::applicationPid()).arg(++_coverSerial);
    QFuture<SessionFileDetails> reading =
        QtConcurrent::run(readSessionDetails, sessionLocalFile(path), fileTags, cover, target);
    const SessionFileDetails read = co_await reading;
    if (!self || key != _wantedDetails) {
        if (!read.coverFile.isEmpty())
            QFile::remove(read.coverFile);
        co_return;
    }
    _dropDetails();
    _details = {key, path, read.title, read.artist, read.album, read.coverFile};
    _update();
}

void MediaSessionBridge::_dropDetails() {
    if (!_details.coverFile.isEmpty())
        QFile::remove(_details.coverFile);
    _details = {};
}

// ---------------------------------------------------------------- commands

void MediaSessionBridge::play() {
    const Media media = _current();
    if (media.kind == Kind::video) {
        if (_videoPaused)
            _video->playOrPause();
    } else if (media.kind == Kind::audio && _audio->state() == AudioPlayerState::paused) {
        _audio->setPlaying(true);
    } else if (media.kind == Kind::none || _audio->state() != AudioPlayerState::playing) {
        emit playRequested();
    }
}

void MediaSessionBridge::pause() {
    const Media media = _current();
    if (media.kind == Kind::video) {
        if (!_videoPaused)
            _video->playOrPause();
    } else if (media.kind == Kind::audio && _audio->state() == AudioPlayerState::playing) {
        _audio->setPlaying(false);
    }
}

void MediaSessionBridge::playPause() {
    const Media media = _current();
    // What a keyboard's play/pause key sends: a video is the media while it
    // is loaded, and the audio queue never starts under it.
    if (media.kind == Kind::video)
        _video->playOrPause();
    else if (media.kind == Kind::audio && _audio->state() == AudioPlayerState::playing)
        pause();
    else
        play();
}

void MediaSessionBridge::stop() {
    const Media media = _current();
    if (media.kind == Kind::video)
        fireAndForget(_video->stop(), QStringLiteral("VideoService.stop"));
    else if (media.kind == Kind::audio)
        emit stopRequested();
}

bool MediaSessionBridge::_seekable(const Media& media) const {
    return media.kind == Kind::video || (media.kind == Kind::audio && _audio->seekable());
}

void MediaSessionBridge::_seekTo(const Media& media, qint64 positionUs) {
    if (media.kind == Kind::video)
        _video->seek(positionUs / 1000);
    else if (media.kind == Kind::audio)
        _audio->seek(positionUs, false);
}

void MediaSessionBridge::seekBy(qint64 offsetUs) {
    const Media media = _current();
    if (!_seekable(media))
        return;
    const qint64 target = std::max<qint64>(0, positionUs() + offsetUs);
    const qint64 length = _lengthUs(media);
    if (length > 0 && target > length)
        next();
    else
        _seekTo(media, target);
}

void MediaSessionBridge::setPosition(quint64 trackId, qint64 positionUs) {
    const Media media = _current();
    // The id names the track the client last saw; a track that changed
    // since (even within this turn) is not the one it meant.
    if (trackId == 0 || trackId != _trackId || media != _media || !_seekable(media) || positionUs < 0)
        return;
    const qint64 length = _lengthUs(media);
    if (length > 0 && positionUs > length)
        return;
    _seekTo(media, positionUs);
}
