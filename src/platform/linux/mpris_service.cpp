/*
 * Publishes a MediaSession object as an MPRIS player, taking the object path and bus name when
 * constructed. The service follows the session's changed signal, compares metadata, status and
 * volume with what it last announced and sends only the differences in PropertiesChanged; the
 * seeked signal is passed on as Seeked. The player adaptor reads state through the service's
 * session pointer and forwards each bus command to it, mapping track ids to object paths and back.
 */
#include "platform/linux/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <cmath>

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Paths under /org/mpris are the interface's own; ours live under the
// program's name.
const QString trackPathPrefix = QStringLiteral("/com/marrowleaf/sonavell/track/");
const QString noTrackPath = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
} // namespace

MprisService::MprisService(MediaSession* session, QObject* parent) : QObject(parent), _session(session) {
    new MprisRootAdaptor(this);
    auto* player = new MprisPlayerAdaptor(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // _registered is set only when the bus is up and both the object and the name are taken; the
    // session is still followed either way.
    if (bus.isConnected() && bus.registerObject(objectPath, this) && bus.registerService(serviceName()))
        _registered = true;
    if (_session) {
        // The starting state is recorded so the first changed signal reports only what moved since
        // construction.
        _announced = {_session->metadata(), _session->status(), _session->volume()};
        connect(_session, &MediaSession::changed, this, &MprisService::_announce);
        // The player adaptor is the connection's context, so forwarding ends if it goes away;
        // nothing is emitted while unregistered.
        connect(_session, &MediaSession::seeked, player, [this, player](qint64 positionUs) {
            if (_registered)
                emit player->Seeked(positionUs);
        });
    }
}

MprisService::~MprisService() {
    if (_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(serviceName());
        bus.unregisterObject(objectPath);
    }
}

QDBusObjectPath MprisService::trackPath(quint64 trackId) {
    // Id 0 means no track and maps to NoTrack; id 42 maps to the prefix followed by 42.
    return QDBusObjectPath(trackId ? trackPathPrefix + QString::number(trackId) : noTrackPath);
}

quint64 MprisService::trackIdOf(const QDBusObjectPath& path) {
    const QString p = path.path();
    // Paths outside the prefix, NoTrack among them, and a suffix that is not a number all yield 0,
    // the no-track id.
    if (!p.startsWith(trackPathPrefix))
        return 0;
    bool ok = false;
    const quint64 id = p.mid(trackPathPrefix.size()).toULongLong(&ok);
    return ok ? id : 0;
}

QVariantMap MprisService::metadataMap(const MediaSession::Metadata& track) {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(track.id)));
    // A track with id 0 carries only its NoTrack id.
    if (!track.id)
        return m;
    m.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artist.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    if (!track.album.isEmpty())
        m.insert(QStringLiteral("xesam:album"), track.album);
    if (!track.artworkUrl.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), track.artworkUrl);
    if (track.lengthUs > 0)
        m.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthUs));
    return m;
}

QString MprisService::statusText(MediaSession::Status status) {
    switch (status) {
    case MediaSession::Status::playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::paused:
        return QStringLiteral("Paused");
    case MediaSession::Status::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

void MprisService::_announce() {
    if (!_session)
        return;
    const Announced now{_session->metadata(), _session->status(), _session->volume()};
    QVariantMap changed;
    if (now.metadata != _announced.metadata)
        changed.insert(QStringLiteral("Metadata"), metadataMap(now.metadata));
    if (now.status != _announced.status)
        changed.insert(QStringLiteral("PlaybackStatus"), statusText(now.status));
    if (now.volume != _announced.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    // The snapshot moves on even when nothing can be sent, so a later announcement compares
    // against the latest state.
    _announced = now;
    if (!_registered || changed.isEmpty())
        return;
    QDBusMessage m = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
    m << playerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(m);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    MediaSession* b = _service->session();
    return MprisService::statusText(b ? b->status() : MediaSession::Status::stopped);
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    MediaSession* b = _service->session();
    return MprisService::metadataMap(b ? b->metadata() : MediaSession::Metadata{});
}

double MprisPlayerAdaptor::volume() const {
    MediaSession* b = _service->session();
    return b ? b->volume() : 0.0;
}

// Clients may send any number; the program's volume is 0..1.
void MprisPlayerAdaptor::setVolume(double volume) {
    // NaN and infinities are ignored; 1.7 is stored as 1.0 and -0.2 as 0.0.
    if (MediaSession* b = _service->session(); b && std::isfinite(volume))
        b->setVolume(std::clamp(volume, 0.0, 1.0));
}

qlonglong MprisPlayerAdaptor::position() const {
    MediaSession* b = _service->session();
    return b ? b->positionUs() : 0;
}

// Runs the call only while the service has a session, so bus commands without one are accepted and
// ignored.
#define SONAVELL_SESSION(call)                                                                                         \
    if (MediaSession* b = _service->session())                                                                         \
        b->call;

void MprisPlayerAdaptor::Next() { SONAVELL_SESSION(next()) }
void MprisPlayerAdaptor::Previous() { SONAVELL_SESSION(previous()) }
void MprisPlayerAdaptor::Pause() { SONAVELL_SESSION(pause()) }
void MprisPlayerAdaptor::PlayPause() { SONAVELL_SESSION(playPause()) }
void MprisPlayerAdaptor::Stop() { SONAVELL_SESSION(stop()) }
void MprisPlayerAdaptor::Play() { SONAVELL_SESSION(play()) }
void MprisPlayerAdaptor::Seek(qlonglong offsetUs) { SONAVELL_SESSION(seekBy(offsetUs)) }
// A request that names another track than the current one is stale (the
// client has not seen the track change yet) and must not move this one.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    // Id 0 covers foreign paths and NoTrack, so such requests stop here; otherwise the id goes
    // along with the position for the session to compare with its own track.
    if (const quint64 id = MprisService::trackIdOf(trackId))
        SONAVELL_SESSION(setPosition(id, positionUs))
}
#undef SONAVELL_SESSION
