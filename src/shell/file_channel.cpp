#include "shell/file_channel.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
QString channelFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return base + QStringLiteral("/com.marrowleaf.sonavell");
}

bool makePrivateFolder(const QString& path) {
    QDir().mkpath(path);
    QFile folder(path);
    if (!folder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QFileInfo info(path);
    return info.isDir() && info.ownerId() == ::getuid();
}

// The peer must be this user: the socket's folder already keeps others out,
// this also covers a folder made by someone else.
bool peerIsThisUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

bool readFrame(QLocalSocket& socket, QByteArray& payload, int timeoutMs) {
    QByteArray buffer;
    while (buffer.size() < 4) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(timeoutMs))
            return false;
        buffer += socket.read(4 - buffer.size());
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > FileChannel::maxFrameBytes)
        return false;
    payload.clear();
    while (payload.size() < qsizetype(length)) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(timeoutMs))
            return false;
        payload += socket.read(length - payload.size());
    }
    return true;
}
} // namespace

struct FileChannel::Connection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    // Runs from the connection's start and again from each complete frame.
    QTimer* deadline = nullptr;
};

FileChannel::FileChannel(QObject* parent) : QObject(parent) {}

FileChannel::~FileChannel() {
    for (Connection* c : _connections) {
        if (c->socket)
            c->socket->disconnect(this);
        delete c;
    }
    if (_server)
        _server->close();
}

QString FileChannel::socketPath() { return channelFolder() + QStringLiteral("/file"); }

QByteArray FileChannel::encodeFrame(const QByteArray& payload) {
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

QByteArray FileChannel::encodeCall(const QString& method, const QJsonValue& argument) {
    QJsonObject call{{QStringLiteral("method"), method}, {QStringLiteral("argument"), argument}};
    return encodeFrame(QJsonDocument(call).toJson(QJsonDocument::Compact));
}

QString FileChannel::normalisePath(const QString& argument) {
    if (argument.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile() && url.host().isEmpty())
            return url.toLocalFile();
        return argument; // a file URI naming another host stays a URI and is refused
    }
    if (argument.contains(QLatin1String("://")))
        return argument;
    return QFileInfo(argument).absoluteFilePath();
}

namespace {
// An absolute local path: no URL, no network share, no NUL.
bool isLocalAbsolute(const QString& path) {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    return !path.contains(QLatin1String("://")) && !path.contains(QChar(0)) && QFileInfo(path).isAbsolute();
}
} // namespace

bool FileChannel::isAcceptablePath(const QString& path) {
    return isLocalAbsolute(path) && QFileInfo(path).isFile();
}

bool FileChannel::isAcceptableFolder(const QString& path) {
    return isLocalAbsolute(path) && QFileInfo(path).isDir();
}

void FileChannel::setHandler(Handler handler) {
    _handler = std::move(handler);
    _flushQueued();
}

bool FileChannel::isListening() const { return _server && _server->isListening(); }

bool FileChannel::listen() {
    if (isListening())
        return true;
    if (!makePrivateFolder(channelFolder())) {
        qWarning().noquote() << QStringLiteral("FileChannel: no private folder for ") + socketPath();
        return false;
    }
    QLocalServer::removeServer(socketPath()); // a socket left by a run that crashed
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &FileChannel::_onNewConnection);
    if (!_server->listen(socketPath())) {
        qWarning().noquote() << QStringLiteral("FileChannel: cannot listen on ") + socketPath() + QStringLiteral(": ") +
                                    _server->errorString();
        return false;
    }
    return true;
}

FileChannel::Start FileChannel::claimOrForward(const QStringList& paths) {
    if (!makePrivateFolder(channelFolder()))
        return Start::failed;
    QLockFile lock(channelFolder() + QStringLiteral("/start.lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000))
        return Start::failed;
    QList<Call> calls;
    for (const QString& p : paths)
        calls.append({QStringLiteral("openFile"), p});
    bool connected = false;
    const bool sent = send(calls, 3000, &connected);
    if (connected)
        return sent ? Start::forwarded : Start::failed;
    return listen() ? Start::primary : Start::failed;
}

bool FileChannel::send(const QList<Call>& calls, int timeoutMs, bool* connected) {
    if (connected)
        *connected = false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (connected)
        *connected = true;
    for (const Call& call : calls) {
        socket.write(encodeCall(call.method, call.argument));
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
        QByteArray reply;
        if (!readFrame(socket, reply, timeoutMs))
            return false;
        if (!reply.isEmpty()) // the call was refused; the next ones still go
            qWarning().noquote() << QStringLiteral("FileChannel: ") + call.method + QStringLiteral(" refused: ") +
                                        QJsonDocument::fromJson(reply).object().value(QStringLiteral("error")).toString();
    }
    socket.disconnectFromServer();
    return true;
}

void FileChannel::_onNewConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            qWarning().noquote() << QStringLiteral("FileChannel: refused a peer of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Every open connection may hold a frame's worth of memory until
        // its deadline: past a few at a time, new ones are turned away.
        if (_connections.size() >= maxConnections) {
            qWarning().noquote() << QStringLiteral("FileChannel: refused a connection: %1 are open")
                                        .arg(_connections.size());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* c = new Connection{socket, {}, new QTimer(socket)};
        c->deadline->setSingleShot(true);
        c->deadline->setInterval(frameTimeoutMs);
        connect(c->deadline, &QTimer::timeout, this,
                [this, c] { _drop(c, QStringLiteral("no complete message in time")); });
        c->deadline->start();
        _connections.append(c);
        connect(socket, &QLocalSocket::readyRead, this, [this, c] { _onReadyRead(c); });
        connect(socket, &QLocalSocket::disconnected, this, [this, c] {
            _connections.removeOne(c);
            if (c->socket) {
                c->deadline->stop(); // the socket's child, gone with it
                c->deadline->disconnect(this);
                c->socket->deleteLater();
            }
            delete c;
        });
    }
}

void FileChannel::_drop(Connection* c, const QString& why) {
    qWarning().noquote() << QStringLiteral("FileChannel: closed a connection: ") + why;
    c->buffer.clear();
    if (c->socket) {
        c->deadline->stop();
        c->deadline->disconnect(this);
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    _connections.removeOne(c);
    delete c;
}

void FileChannel::_onReadyRead(Connection* c) {
    if (!c->socket)
        return;
    c->buffer += c->socket->readAll();
    while (c->buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(c->buffer.constData());
        if (length > maxFrameBytes)
            return _drop(c, QStringLiteral("message too long"));
        if (c->buffer.size() < 4 + qsizetype(length))
            return;
        const QByteArray payload = c->buffer.mid(4, length);
        c->buffer.remove(0, 4 + length);
        c->deadline->start();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return _drop(c, QStringLiteral("not a call"));
        const QJsonObject call = doc.object();
        const QJsonValue method = call.value(QStringLiteral("method"));
        if (!method.isString())
            return _drop(c, QStringLiteral("call without a method"));
        _deliver(c, method.toString(), call.value(QStringLiteral("argument")));
    }
}

void FileChannel::_deliver(Connection* c, const QString& method, const QJsonValue& argument) {
    if (!_handler) {
        _queued.append({c->socket, method, argument});
        return;
    }
    const std::optional<QString> error = _handler(method, argument);
    if (c->socket) {
        const QByteArray reply =
            error ? QJsonDocument(QJsonObject{{QStringLiteral("error"), *error}}).toJson(QJsonDocument::Compact)
                  : QByteArray();
        c->socket->write(encodeFrame(reply));
    }
}

void FileChannel::_flushQueued() {
    while (_handler && !_queued.isEmpty()) {
        const Queued q = _queued.takeFirst();
        const std::optional<QString> error = _handler(q.method, q.argument);
        if (q.socket) {
            const QByteArray reply =
                error ? QJsonDocument(QJsonObject{{QStringLiteral("error"), *error}}).toJson(QJsonDocument::Compact)
                      : QByteArray();
            q.socket->write(encodeFrame(reply));
        }
    }
}
