#pragma once

#include "shell/file_channel.h"
#include "shell/shell_backend.h"
#include "state/app_state.h"

#include <QJsonValue>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>
#include <optional>

class ShellBackend;

// Completes start-up and opens files: installs the file channel's handler,
// wires the services once, loads the stored interface settings, starts the
// engines and then reports ready; collects the paths from the command line
// and the channel and, 400 ms after the last one, queues the supported ones
// and plays the first; routes desktop drops to the drop zone under the point.
class DesktopShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant launchPaths READ launchPathsVariant WRITE setLaunchPaths)
    Q_PROPERTY(QQuickItem* view READ view WRITE setView)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit DesktopShellController(QObject* parent = nullptr);
    ~DesktopShellController() override;

    // Tests give their own backend, channel and state before start().
    void setBackend(std::shared_ptr<ShellBackend> backend) { _backend = std::move(backend); }
    void setChannel(FileChannel* channel) { _channel = channel; }
    void setAppState(AppState* state) { _state = state; }

    QVariant launchPathsVariant() const;
    void setLaunchPaths(const QVariant& paths);
    QQuickItem* view() const { return _view; }
    void setView(QQuickItem* view) { _view = view; }

    bool ready() const { return _ready; }
    bool servicesStarted() const { return _servicesStarted; }
    QStringList pendingPaths() const { return _pendingPaths; }
    QStringList incomingPaths() const { return _incomingPaths; }
    qsizetype pendingDropCount() const { return _pendingDrops.size(); }

    // Installs the channel handler and starts the start-up sequence once.
    Q_INVOKABLE void start();

    // The file channel's calls: nothing on success, else the error text.
    std::optional<QString> handleMethodCall(const QString& method, const QJsonValue& argument);
    void queueIncoming(const QString& path);
    // Drops from the window's own drop area: logical pixels, file URLs.
    Q_INVOKABLE void dropFromWindow(qreal x, qreal y, const QList<QUrl>& urls);
    // Routes dropped paths to the innermost drop zone at a logical point, or
    // to the queue.
    void dispatchDrop(QPointF logicalPoint, const QStringList& paths);

    static constexpr int flushDelayMs = 400;
    // Calls that keep coming put a flush off no longer than this after the
    // first path of the batch.
    static constexpr int maxFlushDelayMs = 2000;
    // What may wait for the next flush; a file already waiting is not
    // counted twice.
    static constexpr qsizetype maxWaitingPaths = 10000;
    static constexpr qsizetype maxWaitingChars = 4 * 1024 * 1024;

signals:
    void readyChanged();

private:
    QCoro::Task<> _init();
    QCoro::Task<> _initServices();
    QCoro::Task<> _flushIncoming();
    std::optional<QString> _handleDroppedFiles(const QJsonValue& argument);
    // One rule for a path from the command line and from "openFile":
    // nothing when it waits for the next flush (or already did), else why
    // it was refused.
    std::optional<QString> _openFile(const QString& path);
    void _onVideoServiceChanged();
    AppState& _appState();

    std::shared_ptr<ShellBackend> _backend;
    QPointer<FileChannel> _channel;
    QPointer<AppState> _state;
    QPointer<QQuickItem> _view;
    std::optional<QStringList> _launchPaths;
    bool _started = false;
    bool _ready = false;
    bool _servicesStarted = false;
    QStringList _pendingPaths;
    QStringList _incomingPaths;
    QList<std::pair<QPointF, QStringList>> _pendingDrops;
    QTimer _flushTimer;
    QTimer _flushDeadline;
    // The files waiting (held before ready, or for the next flush), by the
    // file itself, and the length of their paths.
    QSet<QString> _waitingFiles;
    qsizetype _waitingChars = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
