#include "playback/media_session_bridge.h"

#include "utils/async.h"
#include "tags/tag_parser.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {
QString localFileOf(const QString& path) {
    if (path.startsWith(QLatin1String("file://")))
        return QUrl(path).toLocalFile();
    if (path.contains(QLatin1String("://")))
        return {}; // a stream carries no embedded cover
    return path;
}

// Writes the cover where the system's media controls can read it; empty when
// the file has none. Runs on a pool thread.
QString writeCover(const QString& mediaFile, const QString& target) {
    const std::optional<TrackTags> meta = parseTrackMeta(mediaFile);
    if (!meta || !meta->artwork || meta->artwork->isEmpty())
        return {};
    const QByteArray& bytes = *meta->artwork;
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
} // namespace

MediaSessionBridge::~MediaSessionBridge() { _dropArtwork(); }

void MediaSessionBridge::setPlayer(AudioPlayer* player) {
    for (const auto& c : std::as_const(_subs))
        disconnect(c);
    _subs.clear();
    _player = player;
    _title.clear();
    _followMedia();
    if (player) {
        // The incoming player of a crossfade loaded its file before it got
        // the session: start from what it already knows.
        _title = player->mediaTitle();
        _subs << connect(player, &AudioPlayer::mediaTitleChanged, this, [this](const QString& t) {
            _title = t;
            emit metadataChanged();
        });
        _subs << connect(player, &AudioPlayer::mediaInfoChanged, this, [this] {
            _followMedia();
            emit metadataChanged();
        });
        _subs << connect(player, &AudioPlayer::durationChanged, this, &MediaSessionBridge::metadataChanged);
    }
    emit metadataChanged();
    emit statusChanged();
}

void MediaSessionBridge::showStatus(Status status) {
    if (status == _status)
        return;
    _status = status;
    emit statusChanged();
}

void MediaSessionBridge::showVolume(double volume) {
    if (volume == _volume)
        return;
    _volume = volume;
    emit volumeChanged();
}

void MediaSessionBridge::_followMedia() {
    _artist = _player ? _player->mediaArtist() : QString();
    const QString path = _player ? _player->mediaPath() : QString();
    if (path == _artworkFor)
        return;
    _artworkFor = path;
    _dropArtwork();
    const quint64 generation = ++_artworkGeneration;
    if (!localFileOf(path).isEmpty())
        fireAndForget(_loadArtwork(path, generation), QStringLiteral("MediaSessionBridge.artwork"));
}

QCoro::Task<> MediaSessionBridge::_loadArtwork(QString path, quint64 generation) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/media-session");
    // Covers a run that ended abruptly left behind (one program runs at a time).
    static bool swept = false;
    if (!std::exchange(swept, true))
        for (const QFileInfo& old : QDir(folder).entryInfoList({QStringLiteral("cover-*")}, QDir::Files))
            QFile::remove(old.filePath());
    // A new name per track: the system caches pictures by their address.
    const QString target =
        folder + QStringLiteral("/cover-%1-%2").arg(QCoreApplication::applicationPid()).arg(generation);
    QPointer<MediaSessionBridge> self = this;
    const QString mediaFile = localFileOf(path);
    QFuture<QString> written = QtConcurrent::run(writeCover, mediaFile, target);
    const QString file = co_await written;
    if (!self || generation != _artworkGeneration) {
        if (!file.isEmpty())
            QFile::remove(file);
        co_return;
    }
    if (file.isEmpty())
        co_return;
    _artworkFile = file;
    _artworkUrl = QUrl::fromLocalFile(file).toString();
    emit metadataChanged();
}

void MediaSessionBridge::_dropArtwork() {
    if (!_artworkFile.isEmpty())
        QFile::remove(_artworkFile);
    _artworkFile.clear();
    _artworkUrl.clear();
}

// The player's events report what really happened.
void MediaSessionBridge::_run(QCoro::Task<>&& task) { startIgnoringErrors(std::move(task)); }

void MediaSessionBridge::play() {
    if (_status == Status::stopped)
        emit playRequested();
    else if (_player)
        _run(_player->play());
}

void MediaSessionBridge::pause() {
    if (_player)
        _run(_player->pause());
}

void MediaSessionBridge::playPause() {
    if (_status == Status::stopped) {
        emit playRequested();
        return;
    }
    if (!_player)
        return;
    if (_player->isPlaying())
        _run(_player->pause());
    else
        _run(_player->play());
}

void MediaSessionBridge::seekBy(qint64 offsetUs) {
    if (_player)
        _run(_player->seek(std::max<qint64>(0, _player->position() + offsetUs), false));
}

void MediaSessionBridge::setPosition(qint64 positionUs) {
    if (_player && positionUs >= 0 && (durationUs() <= 0 || positionUs <= durationUs()))
        _run(_player->seek(positionUs, false));
}
