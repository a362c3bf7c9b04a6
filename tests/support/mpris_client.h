#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A private D-Bus session bus for one test program, and what a system media
// controls client does with the player's MPRIS service on it: method calls,
// property reads and writes, and the PropertiesChanged signals it hears.
// The service answers on the test's own thread, so every call is
// asynchronous and waited for with the event loop running.
class MprisClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MprisClient() override;

    // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; call it
    // before anything uses the session bus. False when the bus did not start.
    bool startBus();

    QDBusMessage send(const QString& interface, const QString& method, const QVariantList& args = {});
    // A property of org.mpris.MediaPlayer2.Player; invalid when the call failed.
    QVariant playerProperty(const char* name);
    bool setPlayerProperty(const char* name, const QVariant& value);
    // A method of org.mpris.MediaPlayer2.Player; false when it was not answered.
    bool call(const char* method, const QVariantList& args = {});
    bool seek(qint64 offsetUs) { return call("Seek", {qlonglong(offsetUs)}); }
    bool setPosition(const QString& trackId, qint64 positionUs);
    // Metadata as a client reads it: a{sv} with the values unwrapped (the
    // track id as its path text, the artists as a list).
    QVariantMap metadata();
    QString trackId() { return metadata().value(QStringLiteral("mpris:trackid")).toString(); }
    qint64 positionUs() { return playerProperty("Position").toLongLong(); }
    static QString noTrack() { return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"); }

    // From now on, the changed properties of every PropertiesChanged signal
    // of the player interface are kept in `changes`, oldest first (Metadata
    // unwrapped as metadata() does), and every Seeked position in `seeks`.
    bool watchChanges();
    QList<QVariantMap> changes;
    QList<qint64> seeks;

private slots:
    void _propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void _seeked(qlonglong positionUs);

private:
    QProcess _bus;
};
