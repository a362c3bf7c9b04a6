/*
 * Runs the start-up sequence and gathers the files to open. start installs the channel handler and
 * launches _init, which wires the services once, loads stored settings, starts the engines and
 * then sets ready; paths and drops that arrive before then are held and replayed. Accepted paths
 * pass through _openFile, which removes duplicates and enforces the caps. queueIncoming then
 * batches them behind two timers until _flushIncoming queues the supported ones and plays the
 * first. The shared _alive flag lets handlers and coroutines that outlive the controller return
 * without touching it.
 */
#include "shell/desktop_shell_controller.h"

#include "shell/app_shell_backend.h"
#include "shell/app_window_listener.h"
#include "utils/async.h"
#include "shell/file_channel.h"
#include "shell/file_drop_zone_marker.h"
#include "utils/service_registry.h"
#include "utils/media_files.h"
#include "state/persistence_service.h"
#include "state/app_state.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QQuickWindow>

DesktopShellController::DesktopShellController(QObject* parent) : QObject(parent) {
    _flushTimer.setSingleShot(true);
    _flushTimer.setInterval(flushDelayMs);
    _flushDeadline.setSingleShot(true);
    _flushDeadline.setInterval(maxFlushDelayMs);
    // Either timer firing stops both, so a batch is flushed once, by whichever timer comes first.
    const auto flush = [this] {
        _flushTimer.stop();
        _flushDeadline.stop();
        fireAndForget(_flushIncoming(), QStringLiteral("DesktopShell._flushIncoming"));
    };
    connect(&_flushTimer, &QTimer::timeout, this, flush);
    connect(&_flushDeadline, &QTimer::timeout, this, flush);
}

DesktopShellController::~DesktopShellController() {
    *_alive = false;
    _flushTimer.stop();
    _flushDeadline.stop();
    // With the handler cleared, later calls wait in the channel's queue instead of reaching a
    // destroyed controller.
    if (_channel)
        _channel->setHandler(nullptr);
}

QVariant DesktopShellController::launchPathsVariant() const {
    return _launchPaths ? QVariant(*_launchPaths) : QVariant();
}

void DesktopShellController::setLaunchPaths(const QVariant& paths) {
    // An invalid or null variant clears the launch paths, so launchPaths reads back as an invalid
    // QVariant rather than an empty list.
    if (!paths.isValid() || paths.isNull())
        _launchPaths.reset();
    else
        _launchPaths = paths.toStringList();
}

AppState& DesktopShellController::_appState() {
    if (!_state)
        _state = ServiceRegistry::get<AppState>();
    return *_state;
}

void DesktopShellController::start() {
    if (_started)
        return;
    _started = true;
    if (!_backend)
        _backend = std::make_shared<AppShellBackend>();
    if (!_channel)
        _channel = ServiceRegistry::get<FileChannel>();
    // alive is captured by value; after destruction the handler answers with no error and does
    // nothing.
    _channel->setHandler([this, alive = _alive](const QString& method, const QJsonValue& argument) {
        if (!*alive)
            return std::optional<QString>();
        return handleMethodCall(method, argument);
    });
    fireAndForget(_init(), QStringLiteral("DesktopShell._init"));
}

QCoro::Task<> DesktopShellController::_init() {
    auto alive = _alive;
    _appState();
    co_await _initServices();
    if (!*alive)
        co_return;
    _backend->checkForUpdate();
}

QCoro::Task<> DesktopShellController::_initServices() {
    if (_servicesStarted)
        co_return;
    _servicesStarted = true;
    auto alive = _alive;
    AppState& state = _appState();
    AppWindowListener::instance()->setAppState(&state);
    _backend->wireServices(state, [this, alive] {
        if (*alive)
            _onVideoServiceChanged();
    });
    state.loadAccentAndVisualizers(PersistenceService());
    _backend->startDynamicAccent(state);
    state.loadPanels(PersistenceService());
    try {
        co_await _backend->initEngines();
    } catch (const std::exception& e) {
        // The player still opens: the library and the screens work without
        // the engines, and the failure is in the log.
        qWarning().noquote() << QStringLiteral("DesktopShell._initServices: ") + QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return;
    // The launch paths, under the same rule as every "openFile", then the
    // files that came during start-up, which the launch paths go before.
    const QStringList held = std::exchange(_pendingPaths, {});
    // The held paths were counted when they were first accepted. Clearing the counts lets them
    // pass _openFile again, now with _ready set, so they go to queueIncoming.
    _waitingFiles.clear();
    _waitingChars = 0;
    _ready = true;
    emit readyChanged();
    // Launch paths go first, so a held path naming the same file is skipped by _openFile as a
    // duplicate.
    for (const QString& p : _launchPaths.value_or(QStringList()))
        if (const std::optional<QString> refused = _openFile(p))
            qWarning().noquote() << QStringLiteral("DesktopShell: refused a launch path: ") + *refused;
    for (const QString& p : held)
        _openFile(p);
    const auto drops = std::exchange(_pendingDrops, {});
    // Drops made during start-up are replayed now that _ready is true, so dispatchDrop routes them
    // instead of holding them.
    for (const auto& [point, dropped] : drops)
        dispatchDrop(point, dropped);
}

std::optional<QString> DesktopShellController::handleMethodCall(const QString& method, const QJsonValue& argument) {
    if (method == QLatin1String("dropFiles"))
        return _handleDroppedFiles(argument);
    if (method == QLatin1String("openFile")) {
        if (!argument.isString())
            return QStringLiteral("openFile needs a path");
        const std::optional<QString> refused = _openFile(argument.toString());
        if (refused)
            qDebug().noquote() << QStringLiteral("DesktopShell: refused openFile: ") + *refused;
        return refused;
    }
    return std::nullopt; // other methods are answered and ignored
}

std::optional<QString> DesktopShellController::_openFile(const QString& path) {
    if (!FileChannel::isAcceptablePath(path))
        return QStringLiteral("not an existing local file: ") + FileChannel::brief(path);
    const QString spelled = FileChannel::cleanSpelling(path);
    // One file under many spellings, or sent many times, waits once.
    const QString file = QFileInfo(spelled).canonicalFilePath();
    if (_waitingFiles.contains(file))
        return std::nullopt;
    // For example, with 10000 files waiting, the next new file is refused. The character cap
    // counts the cleaned spelling, not the canonical key.
    if (_waitingFiles.size() >= maxWaitingPaths || _waitingChars + spelled.size() > maxWaitingChars)
        return QStringLiteral("too many files are waiting to be opened: ") + FileChannel::brief(path);
    _waitingFiles.insert(file);
    _waitingChars += spelled.size();
    if (_ready)
        queueIncoming(spelled);
    else
        _pendingPaths.append(spelled);
    return std::nullopt;
}

std::optional<QString> DesktopShellController::_handleDroppedFiles(const QJsonValue& argument) {
    if (!argument.isArray())
        return QStringLiteral("dropFiles needs a list");
    const QJsonArray list = argument.toArray();
    // Two coordinates and no path is not an error: nothing was dropped.
    if (list.size() < 3)
        return std::nullopt;
    if (!list.at(0).isDouble() || !list.at(1).isDouble())
        return QStringLiteral("dropFiles needs numeric coordinates");
    QStringList paths;
    // Any non-string entry refuses the whole drop before any path is checked on disk.
    for (qsizetype i = 2; i < list.size(); ++i) {
        if (!list.at(i).isString())
            return QStringLiteral("dropFiles needs path strings");
        paths.append(list.at(i).toString());
    }
    QStringList kept;
    for (const QString& p : std::as_const(paths)) {
        // Folders are kept here even though _openFile takes only files; the drop zone or
        // dropToQueue receives them as they are.
        if (FileChannel::isAcceptablePath(p) || FileChannel::isAcceptableFolder(p))
            kept.append(p);
        else
            qDebug().noquote() << QStringLiteral("DesktopShell: ignored dropped ") + p;
    }
    if (kept.isEmpty() || !_view)
        return std::nullopt;
    QQuickWindow* window = _view->window();
    const qreal ratio = window ? window->devicePixelRatio() : 1.0;
    // The coordinates are divided by the window's device pixel ratio: at ratio 2, (400, 300)
    // becomes (200, 150).
    const QPointF logical(list.at(0).toDouble() / ratio, list.at(1).toDouble() / ratio);
    dispatchDrop(logical, kept);
    return std::nullopt;
}

void DesktopShellController::dropFromWindow(qreal x, qreal y, const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty() || !_view)
        return;
    // x and y are in the view's coordinates; mapToScene gives the scene point that the hit test
    // works on.
    dispatchDrop(_view->mapToScene(QPointF(x, y)), paths);
}

void DesktopShellController::dispatchDrop(QPointF logicalPoint, const QStringList& paths) {
    if (!_ready) {
        // The drop zones and the queue are not wired yet: held until ready.
        _pendingDrops.append({logicalPoint, paths});
        return;
    }
    // Hit testing starts at the window's content item, so zones outside the view are found. With
    // no window, the view itself is the root.
    QQuickItem* root = _view && _view->window() ? _view->window()->contentItem() : _view.data();
    if (FileDropZoneMarker* marker = FileDropZoneMarker::hitTest(root, logicalPoint))
        emit marker->filesDropped(paths);
    else
        _backend->dropToQueue(paths);
}

void DesktopShellController::queueIncoming(const QString& path) {
    // The deadline starts with a batch's first path and is never restarted, while each path
    // restarts the 400 ms timer. A steady stream is therefore flushed at most 2000 ms after its
    // first path.
    if (_incomingPaths.isEmpty())
        _flushDeadline.start();
    _incomingPaths.append(path);
    _flushTimer.start();
}

QCoro::Task<> DesktopShellController::_flushIncoming() {
    auto alive = _alive;
    QStringList kept;
    for (const QString& p : std::as_const(_incomingPaths))
        if (MediaFiles::isSupportedFile(p))
            kept.append(p);
    _incomingPaths.clear();
    // Clearing the waiting set lets a later call open the same file again once this batch is
    // taken.
    _waitingFiles.clear();
    _waitingChars = 0;
    if (kept.isEmpty())
        co_return;
    try {
        // Paths queued during start-up wait for the library's first load,
        // which would otherwise replace the queue they were added to.
        co_await _backend->libraryLoaded();
        if (!*alive)
            co_return;
        co_await _backend->addAdHocToQueue(kept);
        if (!*alive)
            co_return;
        // Only the first kept path is played; the others were only added to the queue.
        co_await _backend->play(kept.first());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("DesktopShell._flushIncoming: ") + QString::fromUtf8(e.what());
    }
}

void DesktopShellController::_onVideoServiceChanged() {
    if (!_backend->videoActive() && _appState().videoFullscreen())
        _appState().exitVideoFullscreen();
}
