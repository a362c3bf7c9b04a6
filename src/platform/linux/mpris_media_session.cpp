/*
 * Runs the program's media session as an MPRIS player whose object carries both adaptors and is
 * exported, with its bus name, on the first publish. Each publish, setPlayback or clear snapshots
 * the Player properties, changes state, and sends one PropertiesChanged listing only the values
 * that differ. Bus commands are checked against the published actions before reaching the command
 * handler, and cover art is written to a temporary file whose URL goes into the metadata.
 */
#include "mpris_media_session.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <atomic>

#include "mpris_adaptors.h"

using platform::MediaPlaybackStatus;
using platform::MediaSessionAction;
using platform::MediaSessionCommand;
using platform::MediaSessionCommandKind;

namespace {
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Picks a file extension from the image's leading bytes: a match with the four-byte table gives
// png, bytes 8 to 11 reading WEBP give webp, a leading GIF gives gif, and anything else, including
// input too short for these checks, falls back to jpg.
QString imageExtension(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() >= 4 && std::equal(png, png + 4, bytes.begin()))
        return QStringLiteral("png");
    if (bytes.size() >= 12 && std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP"))
        return QStringLiteral("webp");
    if (bytes.size() >= 3 && std::equal(bytes.begin(), bytes.begin() + 3, "GIF"))
        return QStringLiteral("gif");
    return QStringLiteral("jpg");
}
} // namespace

std::unique_ptr<platform::MediaSessionBackend> platform::makeMediaSessionBackend() {
    return std::make_unique<MprisMediaSession>();
}

MprisMediaSession::MprisMediaSession(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {
    // The adaptors are children of the session, so Qt deletes them with it, and they exist before
    // registration so ExportAdaptors finds them. A missing bus marks the session failed at once,
    // so _ensureRegistered never tries.
    new MprisRootAdaptor(this, this);
    _player = new MprisPlayerAdaptor(this, this);
    if (!_bus.isConnected()) {
        _failed = true;
        _logUnavailable(QStringLiteral("no D-Bus session bus (%1)").arg(_bus.lastError().message()));
    }
}

MprisMediaSession::~MprisMediaSession() {
    if (_registered) {
        _bus.unregisterService(QString::fromLatin1(serviceName));
        _bus.unregisterObject(QString::fromLatin1(objectPath));
    }
}

void MprisMediaSession::_logUnavailable(const QString& why) {
    // The flag is static, so one message is written per process even across several sessions;
    // exchange makes the check and the set a single step.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qWarning().noquote() << "Media session unavailable:" << why;
}

bool MprisMediaSession::isAvailable() const {
    return !_failed;
}

// Registration is attempted once: success is remembered in _registered and failure in _failed, so
// later calls return at once either way. If the name cannot be taken, the exported object is
// withdrawn again so nothing stays half registered.
bool MprisMediaSession::_ensureRegistered() {
    if (_registered)
        return true;
    if (_failed)
        return false;
    if (!_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) {
        _failed = true;
        _logUnavailable(QStringLiteral("cannot export %1").arg(QString::fromLatin1(objectPath)));
        return false;
    }
    if (!_bus.registerService(QString::fromLatin1(serviceName))) {
        _bus.unregisterObject(QString::fromLatin1(objectPath));
        _failed = true;
        _logUnavailable(QStringLiteral("cannot own %1 (%2)")
                            .arg(QString::fromLatin1(serviceName), _bus.lastError().message()));
        return false;
    }
    _registered = true;
    return true;
}

void MprisMediaSession::setCommandHandler(CommandHandler handler) {
    _handler = std::move(handler);
}

void MprisMediaSession::publish(const platform::MediaSessionConfig& config) {
    if (!_ensureRegistered())
        return;
    // The snapshot is taken before any state changes so _emitChanged can tell which properties
    // moved.
    const QVariantMap before = _playerProperties();
    // The first publish after construction or clear always counts as a new track; that bumps
    // _trackNumber, so the first publish takes it from 0 to 1, giving track/1 and cover-1 as the
    // file name.
    const bool newTrack = !_active || !(config.metadata == _config.metadata);
    const bool newArt = !_active || config.metadata.artwork != _config.metadata.artwork;
    _config = config;
    _active = true;
    if (newTrack)
        ++_trackNumber;
    if (newArt)
        _writeArtwork();
    _emitChanged(before);
}

void MprisMediaSession::setPlayback(MediaPlaybackStatus status, std::chrono::microseconds position,
                                    bool jumped) {
    if (!_registered || !_active)
        return;
    const QVariantMap before = _playerProperties();
    _status = status;
    // A negative position is stored as 0, and the timer restarts so positionMicros extrapolates
    // from this report.
    _positionMicros = std::max<qint64>(0, position.count());
    _sincePosition.start();
    _emitChanged(before);
    // Seeked follows PropertiesChanged, because Position itself is never part of the change
    // signal.
    if (jumped)
        emit _player->Seeked(_positionMicros);
}

void MprisMediaSession::clear() {
    if (!_registered || !_active)
        return;
    const QVariantMap before = _playerProperties();
    // Only the metadata is reset; actions and rates stay in _config, but can returns false while
    // inactive, and _writeArtwork finds no bytes and just deletes the old cover.
    _active = false;
    _status = MediaPlaybackStatus::stopped;
    _positionMicros = 0;
    _config.metadata = {};
    _writeArtwork();
    _emitChanged(before);
}

void MprisMediaSession::_writeArtwork() {
    // The previous cover is deleted first, so a failure below leaves no artUrl rather than a stale
    // one.
    if (!_artPath.isEmpty())
        QFile::remove(_artPath);
    _artPath.clear();
    const auto& bytes = _config.metadata.artwork;
    if (bytes.empty())
        return;
    // The cover goes to a folder only this user can read; each file gets a
    // new name so that the desktop does not show a cached older cover.
    if (!_artDir || !_artDir->isValid())
        _artDir = std::make_unique<QTemporaryDir>();
    // The directory is made on first use and remade if invalid; if it still cannot be made, the
    // cover is left out.
    if (!_artDir->isValid())
        return;
    const QString path =
        _artDir->filePath(QStringLiteral("cover-%1.%2").arg(_trackNumber).arg(imageExtension(bytes)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        file.close();
        QFile::remove(path);
        return;
    }
    _artPath = path;
}

QString MprisMediaSession::identity() const {
    return QString::fromStdString(_config.applicationName);
}

QString MprisMediaSession::playbackStatus() const {
    switch (_status) {
    case MediaPlaybackStatus::playing:
        return QStringLiteral("Playing");
    case MediaPlaybackStatus::paused:
        return QStringLiteral("Paused");
    case MediaPlaybackStatus::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisMediaSession::metadata() const {
    QVariantMap map;
    // While inactive the map holds only the NoTrack id, which is also what requestSetPosition
    // compares against.
    if (!_active) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(noTrack)));
        return map;
    }
    const auto& meta = _config.metadata;
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(
                   QDBusObjectPath(QStringLiteral("/com/marrowleaf/sonavell/track/%1").arg(_trackNumber))));
    map.insert(QStringLiteral("xesam:title"), QString::fromStdString(meta.title));
    if (!meta.artist.empty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(meta.artist)});
    if (!meta.album.empty())
        map.insert(QStringLiteral("xesam:album"), QString::fromStdString(meta.album));
    if (meta.duration.count() > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(meta.duration.count()));
    if (!_artPath.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(_artPath).toString());
    return map;
}

qlonglong MprisMediaSession::positionMicros() const {
    qint64 position = _positionMicros;
    // Between the player's reports the position runs on with the clock.
    if (_status == MediaPlaybackStatus::playing && _sincePosition.isValid())
        position += _sincePosition.nsecsElapsed() / 1000;
    // Example: a report of 10,000,000 µs followed by 2.5 s of playing reads as 12,500,000; with a
    // length of 12,000,000 it is held there. The clamp applies only while active with a known
    // length.
    const qint64 length = _config.metadata.duration.count();
    if (_active && length > 0)
        position = std::min(position, length);
    return position;
}

double MprisMediaSession::minimumRate() const {
    const auto& rates = _config.playbackRates;
    // Both bounds include 1.0, so the fixed Rate lies between them: rates {1.5, 2} give 1.0 and 2,
    // rates {0.5} give 0.5 and 1.0, and no rates give 1.0 for both.
    return rates.empty() ? 1.0 : std::min(1.0, *std::min_element(rates.begin(), rates.end()));
}

double MprisMediaSession::maximumRate() const {
    const auto& rates = _config.playbackRates;
    return rates.empty() ? 1.0 : std::max(1.0, *std::max_element(rates.begin(), rates.end()));
}

bool MprisMediaSession::can(MediaSessionAction action) const {
    return _active && platform::hasAction(_config.actions, action);
}

void MprisMediaSession::request(MediaSessionCommandKind kind, qlonglong micros) {
    // Buttons that are not offered have no effect, as clients expect.
    switch (kind) {
    case MediaSessionCommandKind::play:
        if (!can(MediaSessionAction::play))
            return;
        break;
    case MediaSessionCommandKind::pause:
    case MediaSessionCommandKind::playPause:
        if (!can(MediaSessionAction::pause))
            return;
        break;
    case MediaSessionCommandKind::stop:
        if (!_active)
            return;
        break;
    case MediaSessionCommandKind::next:
        if (!can(MediaSessionAction::next))
            return;
        break;
    case MediaSessionCommandKind::previous:
        if (!can(MediaSessionAction::previous))
            return;
        break;
    case MediaSessionCommandKind::seek: {
        if (!can(MediaSessionAction::seek))
            return;
        // A seek beyond the end moves on to the next track.
        const qint64 length = _config.metadata.duration.count();
        // Here micros is relative. Example: length 180 s, position 170 s and an offset of +20 s
        // make 190 s, past the end, so Next is requested instead, and it is itself dropped if next
        // is not offered.
        if (length > 0 && positionMicros() + micros > length) {
            request(MediaSessionCommandKind::next);
            return;
        }
        break;
    }
    case MediaSessionCommandKind::setPosition:
        return; // only through requestSetPosition, which checks the track
    }
    if (_handler)
        _handler(MediaSessionCommand{kind, std::chrono::microseconds(micros)});
}

void MprisMediaSession::requestSetPosition(const QDBusObjectPath& trackId, qlonglong micros) {
    if (!can(MediaSessionAction::seek) || micros < 0)
        return;
    // A position meant for another track, or beyond this one, is dropped.
    const QVariant current = metadata().value(QStringLiteral("mpris:trackid"));
    // The id must equal track/N for the current _trackNumber, so a request made before a track
    // change no longer matches.
    if (trackId.path() != current.value<QDBusObjectPath>().path())
        return;
    const qint64 length = _config.metadata.duration.count();
    // A position equal to the length is accepted; with no known length any non-negative value
    // passes.
    if (length > 0 && micros > length)
        return;
    if (_handler)
        _handler(
            MediaSessionCommand{MediaSessionCommandKind::setPosition, std::chrono::microseconds(micros)});
}

QVariantMap MprisMediaSession::_playerProperties() const {
    // Position and Rate are left out: Position is read on demand and Rate never changes.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("MinimumRate"), minimumRate()},
        {QStringLiteral("MaximumRate"), maximumRate()},
        {QStringLiteral("CanGoNext"), can(MediaSessionAction::next)},
        {QStringLiteral("CanGoPrevious"), can(MediaSessionAction::previous)},
        {QStringLiteral("CanPlay"), can(MediaSessionAction::play)},
        {QStringLiteral("CanPause"), can(MediaSessionAction::pause)},
        {QStringLiteral("CanSeek"), can(MediaSessionAction::seek)},
    };
}

void MprisMediaSession::_emitChanged(const QVariantMap& before) {
    if (!_registered)
        return;
    const QVariantMap after = _playerProperties();
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Values are compared as QVariants; when none differ, no signal goes out at all.
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    _bus.send(signal);
}
