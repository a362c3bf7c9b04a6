#include "platform/linux/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <cmath>

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString trackObjectPath = QStringLiteral("/org/mpris/MediaPlayer2/sonavell/track");
} // namespace

MprisService::MprisService(MediaSession* session, QObject* parent) : QObject(parent), _session(session) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.registerObject(objectPath, this) && bus.registerService(serviceName()))
        _registered = true;
    if (_session) {
        connect(_session, &MediaSession::metadataChanged, this,
                [this] { _emitChanged({QStringLiteral("Metadata")}); });
        connect(_session, &MediaSession::statusChanged, this,
                [this] { _emitChanged({QStringLiteral("PlaybackStatus")}); });
        connect(_session, &MediaSession::volumeChanged, this, [this] { _emitChanged({QStringLiteral("Volume")}); });
    }
}

MprisService::~MprisService() {
    if (_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(serviceName());
        bus.unregisterObject(objectPath);
    }
}

void MprisService::_emitChanged(const QStringList& names) {
    if (!_registered)
        return;
    auto* adaptor = findChild<MprisPlayerAdaptor*>();
    QVariantMap changed;
    for (const QString& n : names)
        changed.insert(n, adaptor->property(n.toUtf8().constData()));
    QDBusMessage m = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("PropertiesChanged"));
    m << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(m);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    MediaSession* b = _service->session();
    if (!b || !b->isActive())
        return QStringLiteral("Stopped");
    switch (b->status()) {
    case MediaSession::Status::playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    QVariantMap m;
    MediaSession* b = _service->session();
    if (!b || !b->isActive())
        return m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackObjectPath)));
    m.insert(QStringLiteral("xesam:title"), b->title());
    if (!b->artist().isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{b->artist()});
    if (!b->artworkUrl().isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), b->artworkUrl());
    if (b->durationUs() > 0)
        m.insert(QStringLiteral("mpris:length"), qlonglong(b->durationUs()));
    return m;
}

double MprisPlayerAdaptor::volume() const {
    MediaSession* b = _service->session();
    return b ? b->volume() : 0.0;
}

// Clients may send any number; the program's volume is 0..1.
void MprisPlayerAdaptor::setVolume(double volume) {
    if (MediaSession* b = _service->session(); b && std::isfinite(volume))
        b->setVolume(std::clamp(volume, 0.0, 1.0));
}

qlonglong MprisPlayerAdaptor::position() const {
    MediaSession* b = _service->session();
    return b ? b->positionUs() : 0;
}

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
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    if (trackId.path() == trackObjectPath)
        SONAVELL_SESSION(setPosition(positionUs))
}
#undef SONAVELL_SESSION
