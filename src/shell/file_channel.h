#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The single-instance file channel "com.marrowleaf.sonavell/file": a local
// socket private to the user ($XDG_RUNTIME_DIR/com.marrowleaf.sonavell/file,
// folder mode 0700, peers of another user refused) on which a later start of
// the program hands its files to the running one.
//
// Message format. Every message is a frame: a 4-byte big-endian unsigned
// length N (at most maxFrameBytes) followed by N bytes of UTF-8 JSON.
//   call:   {"method": <string>, "argument": <any JSON value>}
//   reply:  one frame per call, in order; N = 0 means success, otherwise the
//           payload is {"error": <string>}.
// Calls in use: "openFile" with a path string; "dropFiles" with
// [x, y, path, ...] (x and y in physical pixels of the window's client area;
// the paths may name files or folders).
// A frame that is too long, not JSON, not an object, or without a string
// "method" closes the connection; nothing of it is delivered. What the
// channel holds stays bounded: at most maxConnections are open at a time (a
// new one takes the place of the one that has been quiet longest, so idle
// clients cannot keep a later start out), a connection that completes no
// frame within frameTimeoutMs of opening or of its previous frame is closed,
// and one that leaves its replies unread is not read from until they drain.
//
// One player per user: the running player holds an instance lock (a lock on
// a file in the same folder, released by the system when the process ends,
// however it ends) for its whole run. A later start that finds the lock
// held never becomes a player itself.
class FileChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* channelName = "com.marrowleaf.sonavell/file";
    static constexpr qint64 maxFrameBytes = 1 << 20;
    static constexpr int maxConnections = 8;
    static constexpr int frameTimeoutMs = 5000;
    // Replies a client has not read yet, past which its calls wait.
    static constexpr qint64 maxUnsentReplyBytes = 64 * 1024;
    // How long a later start keeps trying to hand its files to a running
    // player that does not answer (busy, stopped, still starting).
    static constexpr int handOverTimeoutMs = 30000;

    // Answers one call: nothing for success, else the error text.
    using Handler = std::function<std::optional<QString>(const QString& method, const QJsonValue& argument)>;

    explicit FileChannel(QObject* parent = nullptr);
    ~FileChannel() override;

    static QString socketPath();

    // Calls that arrive before a handler is installed wait for it, in order.
    void setHandler(Handler handler);

    enum class Start {
        primary,     // this process is the player, listening on the channel
        forwarded,   // a running player took every path
        busy,        // a player runs but did not take the paths in time
        unavailable, // the channel cannot be opened, and no other player is
                     // known to hold it: this process plays without it
    };
    // Becomes the running instance, or, while another one holds the instance
    // lock, hands each path to it as "openFile": it waits for each answer and
    // tries again while the player is busy or still starting, for up to
    // `timeoutMs` in all. When the lock comes free meanwhile (the player
    // ended), this process takes over as primary. Two starts at the same
    // moment: exactly one gets the lock.
    Start claimOrForward(const QStringList& paths, int timeoutMs = handOverTimeoutMs);

    // Takes the instance lock and listens; false when another process holds
    // the lock or the socket cannot be made.
    bool listen();
    bool isListening() const;

    // Client side: sends the calls in order over one connection and waits for
    // each reply. False when no instance answers or the connection breaks; a
    // refused call is logged and the next ones are still sent.
    struct Call {
        QString method;
        QJsonValue argument;
    };
    static bool send(const QList<Call>& calls, int timeoutMs = 3000);

    static QByteArray encodeFrame(const QByteArray& payload);
    static QByteArray encodeCall(const QString& method, const QJsonValue& argument);

    // The launch form of a command-line argument: file:// URIs become local
    // paths, relative paths are made absolute against the current folder.
    static QString normalisePath(const QString& argument);
    // Whether a path received on the channel may be opened: an absolute local
    // path (no URL, no network share) naming an existing file.
    static bool isAcceptablePath(const QString& path);
    // The spelling an acceptable path is queued under: "." and ".." steps and
    // doubled slashes taken out, so one file is one path. Symbolic links are
    // kept (a library under a linked folder keeps its paths), unless taking
    // the steps out would name another file.
    static QString cleanSpelling(const QString& path);
    // A received text as it may appear in a reply or the log: cut to a few
    // hundred characters.
    static QString brief(const QString& text);
    // The same rules for a folder: an existing local directory. Drops may
    // carry folders; "openFile" takes files only.
    static bool isAcceptableFolder(const QString& path);

private:
    struct Connection;
    enum class Lock { taken, held, unknown };
    Lock _takeInstanceLock();
    void _onNewConnection();
    void _admit(QLocalSocket* socket);
    void _onReadyRead(Connection* connection);
    void _readLater(QLocalSocket* socket);
    void _drop(Connection* connection, const QString& why);
    // `bytes`: the size of the call as it came, for the budget of calls
    // waiting for the handler.
    void _deliver(Connection* connection, const QString& method, const QJsonValue& argument, qsizetype bytes);
    void _answer(QLocalSocket* socket, const std::optional<QString>& error);
    void _flushQueued();
    Connection* _connectionOf(const QLocalSocket* socket) const;

    QLocalServer* _server = nullptr;
    Handler _handler;
    // Calls that came before the handler, in order; while they hold more
    // than maxQueuedBytes, no further calls are read.
    struct Queued {
        QPointer<QLocalSocket> socket;
        QString method;
        QJsonValue argument;
        qsizetype bytes = 0;
    };
    static constexpr qsizetype maxQueuedBytes = 2 * 1024 * 1024;
    // What Qt reads of a connection ahead of the calls being handled.
    static constexpr qint64 readAheadBytes = 64 * 1024;
    QList<Queued> _queued;
    qsizetype _queuedBytes = 0;
    QList<Connection*> _connections;
    QElapsedTimer _clock;
    int _lockFd = -1;
};
