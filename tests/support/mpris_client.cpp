/*
 * Talks to the player's MPRIS object as an outside client would, over a private dbus-daemon this
 * class starts and kills. Calls go out on a second, named connection to the bus address rather
 * than through the application's session bus connection, and send runs the event loop until the
 * reply arrives, because the service answers on the same thread. Property reads and
 * PropertiesChanged payloads are unwrapped into plain Qt values so tests can compare them
 * directly.
 */
#include "mpris_client.h"

#include "platform/linux/mpris_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTest>

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// connectToBus returns the connection already open under the name "client", so every call after
// the first reuses it.
QDBusConnection client() {
    return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("client"));
}
} // namespace

MprisClient::~MprisClient() {
    if (_bus.state() != QProcess::NotRunning) {
        _bus.kill();
        _bus.waitForFinished(2000);
    }
}

bool MprisClient::startBus() {
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 writes the bus address as the first line of stdout; no line within 5 s
    // counts as failure.
    if (!_bus.waitForReadyRead(5000))
        return false;
    // Set before the first sessionBus() call, which reads this variable to find the bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _bus.readLine().trimmed());
    return QDBusConnection::sessionBus().isConnected();
}

QDBusMessage MprisClient::send(const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(MprisService::serviceName(), objectPath, interface, method);
    m.setArguments(args);
    // The 6 s wait outlasts the 5 s call timeout, so a reply or an error normally arrives; qWait
    // keeps the event loop running so the service on this thread can answer.
    QDBusPendingCall pending = client().asyncCall(m, 5000);
    QElapsedTimer t;
    t.start();
    while (!pending.isFinished() && t.elapsed() < 6000)
        QTest::qWait(5);
    return pending.reply();
}

QVariant MprisClient::playerProperty(const char* name) {
    const QDBusMessage r =
        send(propertiesInterface, QStringLiteral("Get"), {playerInterface, QString::fromLatin1(name)});
    // Get answers with one variant; an error reply or no arguments gives an invalid QVariant.
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    return r.arguments().first().value<QDBusVariant>().variant();
}

bool MprisClient::setPlayerProperty(const char* name, const QVariant& value) {
    const QDBusMessage r = send(propertiesInterface, QStringLiteral("Set"),
                                {playerInterface, QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))});
    return r.type() == QDBusMessage::ReplyMessage;
}

bool MprisClient::call(const char* method, const QVariantList& args) {
    return send(playerInterface, QString::fromLatin1(method), args).type() == QDBusMessage::ReplyMessage;
}

bool MprisClient::setPosition(const QString& trackId, qint64 positionUs) {
    return call("SetPosition", {QVariant::fromValue(QDBusObjectPath(trackId)), qlonglong(positionUs)});
}

namespace {
// The values of a{sv} as plain ones: what the bus hands over arrives as
// D-Bus arguments and paths.
QVariantMap plainMetadata(const QVariant& value) {
    QVariantMap map;
    // From the bus a{sv} arrives as a QDBusArgument streamed into the map; any other value is
    // converted with toMap.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    else
        map = value.toMap();
    // Object paths become their text and nested arrays become QStringList; other values stay as
    // they came.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->userType() == qMetaTypeId<QDBusObjectPath>())
            *it = it->value<QDBusObjectPath>().path();
        else if (it->userType() == qMetaTypeId<QDBusArgument>()) {
            QStringList list;
            it->value<QDBusArgument>() >> list;
            *it = list;
        }
    }
    return map;
}
} // namespace

QVariantMap MprisClient::metadata() { return plainMetadata(playerProperty("Metadata")); }

bool MprisClient::watchChanges() {
    return client().connect(MprisService::serviceName(), objectPath, propertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(_propertiesChanged(QString, QVariantMap, QStringList))) &&
           client().connect(MprisService::serviceName(), objectPath, playerInterface, QStringLiteral("Seeked"), this,
                            SLOT(_seeked(qlonglong)));
}

// Invalidated names are ignored, and signals for other interfaces are dropped.
void MprisClient::_propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != playerInterface)
        return;
    QVariantMap plain = changed;
    if (plain.contains(QStringLiteral("Metadata")))
        plain.insert(QStringLiteral("Metadata"), plainMetadata(plain.value(QStringLiteral("Metadata"))));
    changes << plain;
}

void MprisClient::_seeked(qlonglong positionUs) { seeks << positionUs; }
