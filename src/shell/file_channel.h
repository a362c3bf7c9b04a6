#pragma once

#include <QByteArray>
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
// channel holds stays bounded: at most maxConnections are open at a time
// (more are refused), and a connection that completes no frame within
// frameTimeoutMs of opening or of its previous frame is closed.
class FileChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* channelName = "com.marrowleaf.sonavell/file";
    static constexpr qint64 maxFrameBytes = 1 << 20;
    static constexpr int maxConnections = 8;
    static constexpr int frameTimeoutMs = 5000;

    // Answers one call: nothing for success, else the error text.
    using Handler = std::function<std::optional<QString>(const QString& method, const QJsonValue& argument)>;

    explicit FileChannel(QObject* parent = nullptr);
    ~FileChannel() override;

    static QString socketPath();

    // Calls that arrive before a handler is installed wait for it, in order.
    void setHandler(Handler handler);

    enum class Start { primary, forwarded, failed };
    // Becomes the running instance, or, when one runs already, forwards each
    // path to it as "openFile" and reports `forwarded`. Two starts at the same
    // moment are serialised by a lock file, so exactly one becomes primary.
    Start claimOrForward(const QStringList& paths);

    bool listen();
    bool isListening() const;

    // Client side: sends the calls in order over one connection and waits for
    // each reply. False when no instance answers or the connection breaks; a
    // refused call is logged and the next ones are still sent.
    struct Call {
        QString method;
        QJsonValue argument;
    };
    static bool send(const QList<Call>& calls, int timeoutMs = 3000, bool* connected = nullptr);

    static QByteArray encodeFrame(const QByteArray& payload);
    static QByteArray encodeCall(const QString& method, const QJsonValue& argument);

    // The launch form of a command-line argument: file:// URIs become local
    // paths, relative paths are made absolute against the current folder.
    static QString normalisePath(const QString& argument);
    // Whether a path received on the channel may be opened: an absolute local
    // path (no URL, no network share) naming an existing file.
    static bool isAcceptablePath(const QString& path);
    // The same rules for a folder: an existing local directory. Drops may
    // carry folders; "openFile" takes files only.
    static bool isAcceptableFolder(const QString& path);

private:
    struct Connection;
    void _onNewConnection();
    void _onReadyRead(Connection* connection);
    void _drop(Connection* connection, const QString& why);
    void _deliver(Connection* connection, const QString& method, const QJsonValue& argument);
    void _flushQueued();

    QLocalServer* _server = nullptr;
    Handler _handler;
    struct Queued {
        QPointer<QLocalSocket> socket;
        QString method;
        QJsonValue argument;
    };
    QList<Queued> _queued;
    QList<Connection*> _connections;
};
