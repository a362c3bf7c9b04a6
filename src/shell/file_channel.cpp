#include "shell/file_channel.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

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

// Reads one reply frame; false when the connection ends or the deadline
// passes first.
bool readFrame(QLocalSocket& socket, QByteArray& payload, QDeadlineTimer deadline) {
    const auto readExactly = [&](QByteArray& into, qsizetype size) {
        while (into.size() < size) {
            if (!socket.bytesAvailable() &&
                !socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
                return false;
            into += socket.read(size - into.size());
        }
        return true;
    };
    QByteArray header;
    if (!readExactly(header, 4))
        return false;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length > FileChannel::maxFrameBytes)
        return false;
    payload.clear();
    return readExactly(payload, qsizetype(length));
}

// Whether a process listens on the channel's socket (a stopped one too: the
// system accepts for it). A socket left behind refuses at once.
bool socketAccepts() {
    QLocalSocket socket;
    socket.connectToServer(FileChannel::socketPath());
    const bool accepted = socket.waitForConnected(1000);
    socket.abort();
    return accepted;
}

// Sends one call and waits for its reply; a refusal is logged. False when
// no reply came.
bool exchangeCall(QLocalSocket& socket, const FileChannel::Call& call, QDeadlineTimer deadline) {
    socket.write(FileChannel::encodeCall(call.method, call.argument));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
            return false;
    QByteArray reply;
    if (!readFrame(socket, reply, deadline))
        return false;
    if (!reply.isEmpty())
        qWarning().noquote()
            << QStringLiteral("FileChannel: ") + call.method + QStringLiteral(" refused: ") +
                   FileChannel::brief(
                       QJsonDocument::fromJson(reply).object().value(QStringLiteral("error")).toString());
    return true;
}
} // namespace

struct FileChannel::Connection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    // Runs from the connection's start and again from each complete frame,
    // except while one of its calls waits for the handler.
    QTimer* deadline = nullptr;
    // When it opened or last completed a frame (FileChannel::_clock).
    qint64 lastActive = 0;
    int waiting = 0;
    bool reading = false;
};

FileChannel::FileChannel(QObject* parent) : QObject(parent) {
    _clock.start();
}

FileChannel::~FileChannel() {
    for (Connection* c : _connections) {
        if (c->socket)
            c->socket->disconnect(this);
        delete c;
    }
    if (_server)
        _server->close();
    if (_lockFd >= 0)
        ::close(_lockFd); // lets the lock go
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

QString FileChannel::cleanSpelling(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean == path)
        return path;
    // "a/link/../b" is not "a/b" when the link leads elsewhere.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return path;
    return QFileInfo(clean).canonicalFilePath() == real ? clean : real;
}

QString FileChannel::brief(const QString& text) {
    constexpr qsizetype keep = 200;
    if (text.size() <= keep)
        return text;
    qsizetype cut = keep;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("… (%1 characters)").arg(text.size());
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
    // Only the holder of the instance lock may take the socket's name over:
    // a socket found there then belongs to no running player.
    if (_takeInstanceLock() != Lock::taken) {
        qWarning().noquote() << QStringLiteral("FileChannel: another player holds the instance lock");
        return false;
    }
    QLocalServer::removeServer(socketPath()); // a socket left by a run that ended without closing it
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

FileChannel::Lock FileChannel::_takeInstanceLock() {
    if (_lockFd < 0) {
        const QByteArray path = QFile::encodeName(channelFolder() + QStringLiteral("/instance.lock"));
        _lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_lockFd < 0)
            return Lock::unknown;
    }
    // The lock belongs to the open file, which the system closes when the
    // process ends: a player that crashed or was killed leaves none behind.
    int result;
    do
        result = ::flock(_lockFd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::taken;
    return errno == EWOULDBLOCK ? Lock::held : Lock::unknown;
}

FileChannel::Start FileChannel::claimOrForward(const QStringList& paths, int timeoutMs) {
    if (!makePrivateFolder(channelFolder()))
        return Start::unavailable;
    // While a player runs it may be busy, stopped or still starting: each
    // call waits for its answer, and a broken or refused connection is tried
    // again, until every path is handed over or the time is up. Answered
    // calls are not sent again.
    QList<Call> left;
    for (const QString& p : paths)
        left.append({QStringLiteral("openFile"), p});
    const QDeadlineTimer deadline(timeoutMs);
    bool playerFound = false;
    for (;;) {
        // Free at the start, or come free while this start waited (the
        // player ended): this start is the player.
        switch (_takeInstanceLock()) {
        case Lock::taken:
            // A socket that still accepts belongs to a player that holds no
            // lock (one of an older build): it is handed over to as well.
            if (!socketAccepts())
                return listen() ? Start::primary : Start::unavailable;
            playerFound = true;
            break;
        case Lock::unknown:
            return playerFound ? Start::busy : Start::unavailable;
        case Lock::held:
            playerFound = true;
            break;
        }
        if (deadline.hasExpired())
            return Start::busy;
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            while (!left.isEmpty() && exchangeCall(socket, left.first(), deadline))
                left.removeFirst();
            if (left.isEmpty()) {
                socket.disconnectFromServer();
                return Start::forwarded;
            }
        }
        socket.abort();
        QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, 100));
    }
}

bool FileChannel::send(const QList<Call>& calls, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    for (const Call& call : calls)
        if (!exchangeCall(socket, call, QDeadlineTimer(timeoutMs)))
            return false;
    socket.disconnectFromServer();
    return true;
}

FileChannel::Connection* FileChannel::_connectionOf(const QLocalSocket* socket) const {
    for (Connection* c : _connections)
        if (c->socket == socket)
            return c;
    return nullptr;
}

void FileChannel::_onNewConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            qWarning().noquote() << QStringLiteral("FileChannel: refused a peer of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Every open connection may hold a frame's worth of memory: past a
        // few at a time, the one quiet longest makes room. Refusing the new
        // one instead would let a few idle clients keep every later start
        // out.
        if (_connections.size() >= maxConnections) {
            Connection* quietest = *std::min_element(
                _connections.cbegin(), _connections.cend(),
                [](const Connection* a, const Connection* b) { return a->lastActive < b->lastActive; });
            _drop(quietest, QStringLiteral("made room for a new one"));
        }
        _admit(socket);
    }
}

void FileChannel::_admit(QLocalSocket* socket) {
    auto* c = new Connection{socket, {}, new QTimer(socket), _clock.elapsed()};
    // Qt reads ahead no more than this; the rest waits in the system's
    // buffer, so a client that writes faster than its calls are answered is
    // slowed down instead of filling this process.
    socket->setReadBufferSize(readAheadBytes);
    c->deadline->setSingleShot(true);
    c->deadline->setInterval(frameTimeoutMs);
    connect(c->deadline, &QTimer::timeout, this,
            [this, c] { _drop(c, QStringLiteral("no complete message in time")); });
    c->deadline->start();
    _connections.append(c);
    connect(socket, &QLocalSocket::readyRead, this, [this, c] { _onReadyRead(c); });
    // Replies drained: calls held back behind them are read on.
    connect(socket, &QLocalSocket::bytesWritten, this, [this, c] { _onReadyRead(c); });
    connect(socket, &QLocalSocket::disconnected, this, [this, c] {
        _connections.removeOne(c);
        if (c->socket) {
            c->deadline->stop(); // the socket's child, gone with it
            c->deadline->disconnect(this);
            c->socket->disconnect(this);
            c->socket->deleteLater();
        }
        delete c;
    });
    if (socket->bytesAvailable() > 0)
        _readLater(socket);
}

void FileChannel::_readLater(QLocalSocket* socket) {
    // By the socket, not the connection: the connection may be closed, and
    // its record gone, before this runs.
    QMetaObject::invokeMethod(
        this,
        [this, s = QPointer<QLocalSocket>(socket)] {
            if (Connection* c = s ? _connectionOf(s) : nullptr)
                _onReadyRead(c);
        },
        Qt::QueuedConnection);
}

void FileChannel::_drop(Connection* c, const QString& why) {
    qWarning().noquote() << QStringLiteral("FileChannel: closed a connection: ") + why;
    c->buffer.clear();
    if (c->socket) {
        c->deadline->stop();
        c->deadline->disconnect(this);
        c->socket->disconnect(this);
        c->socket->flush(); // replies already made still reach the client
        c->socket->abort();
        c->socket->deleteLater();
    }
    _connections.removeOne(c);
    delete c;
}

void FileChannel::_onReadyRead(Connection* c) {
    if (!c->socket || c->reading)
        return;
    c->reading = true;
    QLocalSocket* socket = c->socket;
    for (;;) {
        // Unread replies, or calls waiting for the handler past their
        // budget: read on once they drain.
        if (socket->bytesToWrite() > maxUnsentReplyBytes || (!_handler && _queuedBytes > maxQueuedBytes))
            break;
        if (c->buffer.size() < 4) {
            c->buffer += socket->read(4 - c->buffer.size());
            if (c->buffer.size() < 4)
                break;
        }
        const quint32 length = qFromBigEndian<quint32>(c->buffer.constData());
        if (length > maxFrameBytes)
            return _drop(c, QStringLiteral("message too long"));
        const qsizetype total = 4 + qsizetype(length);
        if (c->buffer.size() < total) {
            c->buffer += socket->read(total - c->buffer.size());
            if (c->buffer.size() < total)
                break;
        }
        const QByteArray payload = c->buffer.mid(4);
        c->buffer.clear();
        c->lastActive = _clock.elapsed();
        c->deadline->start();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return _drop(c, QStringLiteral("not a call"));
        const QJsonObject call = doc.object();
        const QJsonValue method = call.value(QStringLiteral("method"));
        if (!method.isString())
            return _drop(c, QStringLiteral("call without a method"));
        _deliver(c, method.toString(), call.value(QStringLiteral("argument")), payload.size());
        if (!c->socket)
            break;
    }
    c->reading = false;
}

void FileChannel::_deliver(Connection* c, const QString& method, const QJsonValue& argument,
                           qsizetype bytes) {
    if (!_handler) {
        // The client waits for its answer: not a connection gone quiet.
        _queued.append({c->socket, method, argument, bytes});
        _queuedBytes += bytes;
        ++c->waiting;
        c->deadline->stop();
        return;
    }
    _answer(c->socket, _handler(method, argument));
}

void FileChannel::_answer(QLocalSocket* socket, const std::optional<QString>& error) {
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    const QByteArray reply = error ? QJsonDocument(QJsonObject{{QStringLiteral("error"), brief(*error)}})
                                         .toJson(QJsonDocument::Compact)
                                   : QByteArray();
    socket->write(encodeFrame(reply));
}

void FileChannel::_flushQueued() {
    while (_handler && !_queued.isEmpty()) {
        const Queued q = _queued.takeFirst();
        _queuedBytes -= q.bytes;
        const std::optional<QString> error = _handler(q.method, q.argument);
        _answer(q.socket, error);
        if (Connection* c = q.socket ? _connectionOf(q.socket) : nullptr; c && --c->waiting == 0)
            c->deadline->start();
    }
    if (!_handler)
        return;
    // Connections held back while the calls waited go on reading.
    for (const Connection* c : std::as_const(_connections))
        _readLater(c->socket);
}
