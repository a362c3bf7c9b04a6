#pragma once

#include "player/player_command_error.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mpv/client.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>

struct MpvWakeupContext;

// One libmpv handle and its event pump, with nothing audio- or video-specific:
// the audio and video player layers are built on top of it.
//
// Events are drained on the UI thread: libmpv's wakeup callback only posts a
// queued drain of mpv_wait_event(h, 0). Property observations are keyed by the
// reply id they were registered with. Commands are asynchronous and resolve
// (through co_await) with libmpv's result, or throw PlayerCommandError when
// libmpv rejects them, a newer load supersedes them or the player is disposed.
class MpvPlayer : public QObject {
    Q_OBJECT
public:
    using PropertyHandler = std::function<void(const QVariant&)>;

    explicit MpvPlayer(QObject* parent = nullptr);
    // Disposes the handle (off the UI thread) when dispose() was not called.
    ~MpvPlayer() override;

    bool isValid() const { return _handle != nullptr; }
    // The raw handle, for libmpv's render API (the video output).
    mpv_handle* handle() const { return _handle; }

    // Options before initialize(); returns libmpv's error code (0 = success).
    int setOption(const QString& name, const QString& value);
    // Starts the player; log lines at `logLevel` and above arrive as logMessage.
    int initialize(const char* logLevel = "info");

    // Observes a property; the handler runs on the UI thread with every change
    // (an invalid QVariant while the property is unavailable). Returns the reply
    // id that identifies the observation.
    quint64 observe(const QString& name, mpv_format format, PropertyHandler handler);
    void unobserve(quint64 replyId);

    // Asynchronous command; resolves with the command's result.
    QCoro::Task<QVariant> command(QStringList args);
    // Asynchronous property write.
    QCoro::Task<> setProperty(QString name, QVariant value);
    // Starts a command or property write whose result nobody awaits; a failure
    // is only written to the debug log.
    void commandNoWait(const QStringList& args);
    void setPropertyNoWait(const QString& name, const QVariant& value);
    // Synchronous read (cheap in libmpv: it does not wait for playback).
    QVariant property(const QString& name) const;

    // Loads `url`, replacing what is loaded, with per-file `options` (already in
    // libmpv's key=value,... form). Resolves with the playlist entry id once the
    // file is loaded; throws PlayerCommandError when the load fails, is stopped
    // or a newer load replaces it.
    QCoro::Task<qint64> loadFile(QString url, QString options = {});
    // Entry id of the newest load (0 before the first one). A playlist
    // (an .m3u) is replaced by its first entry, whose id this becomes.
    qint64 currentEntryId() const { return _loadEntryId; }
    // A load has been asked for and its file is not loaded yet: the entry
    // playing until then is being replaced.
    bool loadPending() const { return !_loads.empty(); }
    // The newest entry whose file was loaded.
    qint64 lastLoadedEntryId() const { return _lastLoadedEntryId; }

    // Rejects everything pending and destroys the handle on a worker thread;
    // resolves once libmpv has shut down. Safe to call twice.
    QCoro::Task<> dispose();

    // Builds libmpv's length-prefixed quoting "%N%value", which no character of
    // the value can escape from.
    static QString quoteOptionValue(const QString& value);

signals:
    void logMessage(const QString& prefix, const QString& level, const QString& text);
    void startFile(qint64 entryId);
    // reason is mpv_end_file_reason, error a libmpv error code (0 = none).
    void endFile(qint64 entryId, int reason, int error);
    void playbackRestarted();

private slots:
    void _drain();

private:
    struct Pending {
        QString what;
        bool done = false;
        QVariant value;
        std::exception_ptr error;
        std::coroutine_handle<> continuation;
    };
    // Always awaited as a named object: GCC 12 destroys a temporary in a
    // co_await expression twice.
    struct Awaiter {
        std::shared_ptr<Pending> pending;
        // Always suspends, so that every command completes from the event loop,
        // even one libmpv refused at once: callers see one behaviour.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept;
        QVariant await_resume() const {
            if (pending->error)
                std::rethrow_exception(pending->error);
            return pending->value;
        }
    };
    struct Load {
        quint64 replyId = 0;
        qint64 entryId = 0;
        // The entry was a playlist, replaced by its entries: the load
        // becomes the one that starts next.
        bool redirected = false;
        std::shared_ptr<Pending> pending;
    };

    std::shared_ptr<Pending> _newPending(quint64 id, const QString& what);
    std::pair<quint64, std::shared_ptr<Pending>> _sendCommand(const QStringList& args);
    std::shared_ptr<Pending> _disposedPending(const QString& what);
    void _resolve(const std::shared_ptr<Pending>& p, QVariant value, std::exception_ptr error);
    void _resolveId(quint64 id, int error, QVariant value);
    void _handleEvent(mpv_event* event);
    void _supersedeLoads();
    void _endLoad(Load& load, int reason, int error);
    void _teardown();

    mpv_handle* _handle = nullptr;
    MpvWakeupContext* _wakeup = nullptr;
    bool _initialized = false;
    quint64 _nextId = 1;
    std::unordered_map<quint64, std::shared_ptr<Pending>> _pending;
    std::unordered_map<quint64, std::pair<QString, PropertyHandler>> _observers;
    std::vector<Load> _loads;
    qint64 _loadEntryId = 0;
    qint64 _startedEntryId = 0;
    qint64 _lastLoadedEntryId = 0;
    // Entries that ended, with reason and error, kept briefly for loads whose
    // reply arrives after the end.
    std::unordered_map<qint64, std::pair<int, int>> _endedEntries;
    QFuture<void> _disposedFuture;
};

// libmpv's node <-> QVariant.
QVariant mpvNodeToVariant(const mpv_node* node);
