/*
 * Wraps one libmpv handle for use on the UI thread. libmpv's wakeup callback queues a single
 * _drain, which reads every waiting event and routes it: replies settle Pending records kept by
 * request id, property changes go to registered handlers, and start, load, end and idle events
 * settle the Load records that loadFile waits on. Commands and property sets are sent
 * asynchronously and awaited through Awaiter, which is always resumed from the event loop once its
 * Pending settles. _teardown refuses everything still waiting, cuts the wakeup context off and
 * destroys the handle on a worker thread; dispose awaits that thread.
 */
#include "player/mpv_player.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <clocale>
#include <deque>
#include <mutex>

// Shared between libmpv's threads and the UI thread; outlives the handle, since
// libmpv may call the wakeup callback until mpv_terminate_destroy returns.
struct MpvWakeupContext {
    // Guards target, so teardown cannot clear it while a libmpv thread is reading it.
    std::mutex mutex;
    MpvPlayer* target = nullptr;
    // Set when a drain is queued and cleared when the drain starts, so a burst of wakeups queues
    // only one _drain.
    std::atomic<bool> posted{false};
};

namespace {

void onWakeup(void* data) {
    auto* ctx = static_cast<MpvWakeupContext*>(data);
    std::lock_guard lock(ctx->mutex);
    // Holding the lock keeps target from being cleared between the check and the queued call.
    // After teardown, wakeups do nothing.
    if (ctx->target && !ctx->posted.exchange(true))
        QMetaObject::invokeMethod(ctx->target, "_drain", Qt::QueuedConnection);
}

// Builds an mpv_node tree from a QVariant; the storage lives as long as the
// builder, which is enough since libmpv copies what it is given.
class NodeBuilder {
public:
    // Recursive. QVariantList{1, "a"} becomes a NODE_ARRAY holding INT64 1 and STRING "a".
    mpv_node build(const QVariant& v) {
        mpv_node n{};
        switch (v.typeId()) {
        case QMetaType::Bool:
            n.format = MPV_FORMAT_FLAG;
            n.u.flag = v.toBool() ? 1 : 0;
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            n.format = MPV_FORMAT_INT64;
            n.u.int64 = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            n.format = MPV_FORMAT_DOUBLE;
            n.u.double_ = v.toDouble();
            break;
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList items = v.toList();
            // The vector is sized before the recursion and never resized, so values.data() stays
            // valid. deque::emplace_back never moves existing elements, so pointers into earlier
            // vectors and lists also stay valid.
            auto& values = _nodes.emplace_back(items.size());
            for (qsizetype i = 0; i < items.size(); ++i)
                values[size_t(i)] = build(items[i]);
            auto& list = _lists.emplace_back();
            list.num = int(items.size());
            list.values = values.data();
            list.keys = nullptr;
            n.format = MPV_FORMAT_NODE_ARRAY;
            n.u.list = &list;
            break;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            // These vectors grow by push_back, but their data() is read only after the loop, so
            // reallocation while filling them does no harm.
            auto& values = _nodes.emplace_back();
            auto& keys = _keys.emplace_back();
            for (auto it = map.begin(); it != map.end(); ++it) {
                values.push_back(build(it.value()));
                keys.push_back(str(it.key()));
            }
            auto& list = _lists.emplace_back();
            list.num = int(values.size());
            list.values = values.data();
            list.keys = keys.data();
            n.format = MPV_FORMAT_NODE_MAP;
            n.u.list = &list;
            break;
        }
        default:
            // An invalid QVariant becomes NONE. Every other type, QString included, is sent as its
            // string form.
            if (!v.isValid()) {
                n.format = MPV_FORMAT_NONE;
            } else {
                n.format = MPV_FORMAT_STRING;
                n.u.string = str(v.toString());
            }
        }
        return n;
    }

private:
    // The UTF-8 bytes are kept in _strings. QByteArray data ends in a NUL, so the result is a
    // valid C string for libmpv.
    char* str(const QString& s) { return _strings.emplace_back(s.toUtf8()).data(); }
    std::deque<QByteArray> _strings;
    std::deque<std::vector<mpv_node>> _nodes;
    std::deque<std::vector<char*>> _keys;
    std::deque<mpv_node_list> _lists;
};

QString errorText(int code) { return QString::fromUtf8(mpv_error_string(code)); }

} // namespace

// The reverse of NodeBuilder. OSD strings are read as plain strings, and any other format becomes
// an invalid QVariant.
QVariant mpvNodeToVariant(const mpv_node* node) {
    if (!node)
        return {};
    switch (node->format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return bool(node->u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list << mpvNodeToVariant(&node->u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), mpvNodeToVariant(&node->u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

static QVariant propertyValue(const mpv_event_property* p) {
    // libmpv leaves data null when the property is unavailable. The resulting invalid QVariant is
    // what the observers check for.
    if (!p->data)
        return {};
    switch (p->format) {
    case MPV_FORMAT_FLAG:
        return bool(*static_cast<int*>(p->data));
    case MPV_FORMAT_INT64:
        return qlonglong(*static_cast<int64_t*>(p->data));
    case MPV_FORMAT_DOUBLE:
        return *static_cast<double*>(p->data);
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(*static_cast<char**>(p->data));
    case MPV_FORMAT_NODE:
        return mpvNodeToVariant(static_cast<mpv_node*>(p->data));
    default:
        return {};
    }
}

MpvPlayer::MpvPlayer(QObject* parent) : QObject(parent) {
    // libmpv parses and prints numbers with the C library; a locale with a
    // decimal comma breaks every float option.
    std::setlocale(LC_NUMERIC, "C");
    _handle = mpv_create();
    if (!_handle) {
        qWarning().noquote() << "MpvPlayer: mpv_create failed";
        return;
    }
    // An embedded player: no user configuration, scripts or key bindings.
    for (const auto& [name, value] : {std::pair{"config", "no"}, {"load-scripts", "no"}, {"ytdl", "no"},
                                      {"input-default-bindings", "no"}, {"terminal", "no"}, {"osc", "no"},
                                      {"load-stats-overlay", "no"}, {"load-osd-console", "no"},
                                      {"load-auto-profiles", "no"}})
        mpv_set_option_string(_handle, name, value);
    // Kept on the heap apart from this object, because libmpv may still call back while the handle
    // is being destroyed. The worker thread in _teardown deletes it after mpv_terminate_destroy.
    _wakeup = new MpvWakeupContext;
    _wakeup->target = this;
    mpv_set_wakeup_callback(_handle, onWakeup, _wakeup);
}

MpvPlayer::~MpvPlayer() { _teardown(); }

int MpvPlayer::setOption(const QString& name, const QString& value) {
    if (!_handle)
        return MPV_ERROR_UNINITIALIZED;
    return mpv_set_option_string(_handle, name.toUtf8().constData(), value.toUtf8().constData());
}

int MpvPlayer::initialize(const char* logLevel) {
    if (!_handle)
        return MPV_ERROR_UNINITIALIZED;
    // On failure _initialized stays false, and every later command or property set is refused with
    // the disposed error.
    const int rc = mpv_initialize(_handle);
    if (rc >= 0) {
        _initialized = true;
        mpv_request_log_messages(_handle, logLevel);
    }
    return rc;
}

quint64 MpvPlayer::observe(const QString& name, mpv_format format, PropertyHandler handler) {
    if (!_handle)
        return 0;
    // Observer ids come from the same counter as request ids, so no two ids are ever alike.
    // Without a handle, 0 is returned and the handler is never registered.
    const quint64 id = _nextId++;
    _observers.emplace(id, std::make_pair(name, std::move(handler)));
    mpv_observe_property(_handle, id, name.toUtf8().constData(), format);
    return id;
}

void MpvPlayer::unobserve(quint64 replyId) {
    // libmpv is told only about ids this object still knows about.
    if (_observers.erase(replyId) && _handle)
        mpv_unobserve_property(_handle, replyId);
}

std::shared_ptr<MpvPlayer::Pending> MpvPlayer::_newPending(quint64 id, const QString& what) {
    auto p = std::make_shared<Pending>();
    p->what = what;
    // An id of 0 keeps the record out of _pending. Such records, the load stage and refused calls,
    // are settled by other means.
    if (id)
        _pending.emplace(id, p);
    return p;
}

std::shared_ptr<MpvPlayer::Pending> MpvPlayer::_disposedPending(const QString& what) {
    // Settled with the disposed error before it is returned, so awaiting it throws at once.
    auto p = _newPending(0, what);
    _resolve(p, {},
             std::make_exception_ptr(PlayerCommandError(what, PlayerCommandError::disposed, QStringLiteral("player disposed"))));
    return p;
}

void MpvPlayer::Awaiter::await_suspend(std::coroutine_handle<> h) noexcept {
    // An already settled Pending still suspends and is resumed through the event loop. Awaiting
    // code therefore always continues from a later event-loop turn, never inline.
    if (pending->done)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h, keep = pending] { h.resume(); }, Qt::QueuedConnection);
    else
        pending->continuation = h;
}

void MpvPlayer::_resolve(const std::shared_ptr<Pending>& p, QVariant value, std::exception_ptr error) {
    // The first settlement wins, and later ones are ignored. For example, a load already refused
    // by a stop may later see its end event.
    if (p->done)
        return;
    p->done = true;
    p->value = std::move(value);
    p->error = std::move(error);
    if (auto h = std::exchange(p->continuation, nullptr)) {
        // Resume from the event loop, never from inside the drain: the awaiting
        // code may well dispose this player. The pending value travels with
        // the resumption so that it outlives everything else.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h, keep = p] { h.resume(); }, Qt::QueuedConnection);
    }
}

void MpvPlayer::_resolveId(quint64 id, int error, QVariant value) {
    auto it = _pending.find(id);
    // A reply with no record (already settled by teardown, or never tracked) is ignored.
    if (it == _pending.end())
        return;
    auto p = it->second;
    _pending.erase(it);
    // A negative libmpv code becomes a PlayerCommandError carrying libmpv's own text for the code.
    if (error < 0)
        _resolve(p, {}, std::make_exception_ptr(PlayerCommandError(p->what, error, errorText(error))));
    else
        _resolve(p, std::move(value), nullptr);
}

std::pair<quint64, std::shared_ptr<MpvPlayer::Pending>> MpvPlayer::_sendCommand(const QStringList& args) {
    const QString what = args.value(0);
    // A refusal returns id 0 with a Pending that is already settled.
    if (!_handle || !_initialized)
        return {0, _disposedPending(what)};
    // A stop removes every load that has not finished; libmpv says nothing
    // about a load it drops before starting it, so those are settled here.
    if (what == QLatin1String("stop"))
        _supersedeLoads();
    const quint64 id = _nextId++;
    // This storage only has to outlive the call, since libmpv copies the arguments of an
    // asynchronous command.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()));
    std::vector<mpv_node> nodes;
    for (const QString& a : args) {
        mpv_node n{};
        n.format = MPV_FORMAT_STRING;
        n.u.string = storage.emplace_back(a.toUtf8()).data();
        nodes.push_back(n);
    }
    // The node form gives a result node (loadfile's playlist entry id).
    mpv_node_list list{int(nodes.size()), nodes.data(), nullptr};
    mpv_node argNode{};
    argNode.format = MPV_FORMAT_NODE_ARRAY;
    argNode.u.list = &list;
    auto p = _newPending(id, what);
    const int rc = mpv_command_node_async(_handle, id, &argNode);
    // An immediate failure settles the Pending now. Its awaiter then takes the already-settled
    // path.
    if (rc < 0)
        _resolveId(id, rc, {});
    return {id, p};
}

QCoro::Task<QVariant> MpvPlayer::command(QStringList args) {
    auto sent = _sendCommand(args);
    Awaiter reply{sent.second};
    // Gives the reply's result node, converted to a QVariant, or throws the settled error.
    co_return co_await reply;
}

QCoro::Task<> MpvPlayer::setProperty(QString name, QVariant value) {
    if (!_handle || !_initialized) {
        Awaiter refused{_disposedPending(name)};
        co_await refused;
        co_return;
    }
    const quint64 id = _nextId++;
    // The builder owns the node tree until the call below returns.
    NodeBuilder b;
    mpv_node node = b.build(value);
    auto p = _newPending(id, name);
    const int rc = mpv_set_property_async(_handle, id, name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
    if (rc < 0)
        _resolveId(id, rc, {});
    Awaiter reply{p};
    co_await reply;
}

void MpvPlayer::commandNoWait(const QStringList& args) {
    // Sends a command without waiting for it. Only PlayerCommandError is caught, and it is logged
    // at debug level.
    fireAndForget(
        [](MpvPlayer* self, QStringList a) -> QCoro::Task<> {
            try {
                co_await self->command(std::move(a));
            } catch (const PlayerCommandError& e) {
                qDebug().noquote() << QStringLiteral("MpvPlayer: ") + e.message();
            }
        }(this, args),
        QStringLiteral("MpvPlayer.command"));
}

void MpvPlayer::setPropertyNoWait(const QString& name, const QVariant& value) {
    fireAndForget(
        [](MpvPlayer* self, QString n, QVariant v) -> QCoro::Task<> {
            try {
                co_await self->setProperty(std::move(n), std::move(v));
            } catch (const PlayerCommandError& e) {
                qDebug().noquote() << QStringLiteral("MpvPlayer: ") + e.message();
            }
        }(this, name, value),
        QStringLiteral("MpvPlayer.setProperty"));
}

QVariant MpvPlayer::property(const QString& name) const {
    // A synchronous read that blocks until libmpv answers. The node is freed after conversion, and
    // any failure gives an invalid QVariant.
    if (!_handle || !_initialized)
        return {};
    mpv_node node;
    if (mpv_get_property(_handle, name.toUtf8().constData(), MPV_FORMAT_NODE, &node) < 0)
        return {};
    QVariant v = mpvNodeToVariant(&node);
    mpv_free_node_contents(&node);
    return v;
}

QString MpvPlayer::quoteOptionValue(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // libmpv's %n% length prefix counts UTF-8 bytes, not characters: "né" becomes "%3%né".
    return QStringLiteral("%%1%").arg(utf8.size()) + value;
}

QCoro::Task<qint64> MpvPlayer::loadFile(QString url, QString options) {
    // Works in two stages. The command reply gives the playlist entry id, and then loadPending
    // settles only when that entry loads, fails or ends. Every older load is refused first.
    _supersedeLoads();
    auto loadPending = _newPending(0, QStringLiteral("loadfile"));
    QStringList args{QStringLiteral("loadfile"), url, QStringLiteral("replace")};
    if (!options.isEmpty())
        args << options;
    auto sent = _sendCommand(args);
    // The record is added before waiting, so events in the same drain as the reply can find it by
    // replyId.
    _loads.push_back(Load{sent.first, 0, false, loadPending});
    QVariant result;
    try {
        Awaiter reply{sent.second};
        result = co_await reply;
    } catch (...) {
        // If the command itself fails, its record is removed and the error propagates to the
        // caller.
        std::erase_if(_loads, [&](const Load& l) { return l.pending == loadPending; });
        throw;
    }
    // A reply without an entry id reads as 0.
    const qint64 entryId = result.toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
    _loadEntryId = std::max(_loadEntryId, entryId);
    // Resumption is queued, so the file's load or end events may already have passed by now. Those
    // events are looked up here instead of waited for.
    for (Load& l : _loads) {
        if (l.pending == loadPending) {
            // The file may have loaded (or even ended) before the reply.
            if (auto ended = _endedEntries.find(entryId); ended != _endedEntries.end())
                _endLoad(l, ended->second.first, ended->second.second);
            else if (_lastLoadedEntryId == entryId)
                _resolve(loadPending, entryId, nullptr);
        }
    }
    // Loads that are already settled are dropped, so the lists hold only loads still waiting.
    std::erase_if(_loads, [](const Load& l) { return l.pending->done; });
    Awaiter loaded{loadPending};
    const QVariant entry = co_await loaded;
    co_return entry.toLongLong();
}

void MpvPlayer::_supersedeLoads() {
    // A newer load replaces whatever an older one was about to start.
    auto loads = std::move(_loads);
    _loads.clear();
    for (Load& l : loads)
        _resolve(l.pending, {},
                 std::make_exception_ptr(PlayerCommandError(QStringLiteral("loadfile"), PlayerCommandError::superseded,
                                                            QStringLiteral("superseded by a newer load"))));
}

void MpvPlayer::_endLoad(Load& l, int reason, int error) {
    // A redirect is left open on purpose: the next START_FILE gives the load its new entry id. Any
    // other end before FILE_LOADED counts as stopped before it loaded.
    if (reason == MPV_END_FILE_REASON_ERROR) {
        _resolve(l.pending, {},
                 std::make_exception_ptr(SonavellError(QStringLiteral("loading failed: ") + errorText(error))));
    } else if (reason != MPV_END_FILE_REASON_REDIRECT) {
        _resolve(l.pending, {},
                 std::make_exception_ptr(PlayerCommandError(QStringLiteral("loadfile"), PlayerCommandError::superseded,
                                                            QStringLiteral("stopped before it loaded"))));
    }
}

void MpvPlayer::_drain() {
    // Cleared first, so a wakeup during this drain queues another one.
    if (_wakeup)
        _wakeup->posted = false;
    // An event handler may delete this player. The guard stops the loop instead of touching freed
    // memory.
    QPointer<MpvPlayer> self(this);
    while (self && _handle) {
        // A zero timeout never blocks: the loop ends as soon as no event is waiting.
        mpv_event* e = mpv_wait_event(_handle, 0);
        if (!e || e->event_id == MPV_EVENT_NONE)
            break;
        _handleEvent(e);
    }
}

void MpvPlayer::_handleEvent(mpv_event* e) {
    switch (e->event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        auto* reply = static_cast<mpv_event_command*>(e->data);
        if (e->error >= 0 && reply) {
            // A load learns its entry id here, before anything else of this
            // drain, so that its start, end or the player going idle find it.
            for (Load& l : _loads)
                if (l.replyId == e->reply_userdata) {
                    l.entryId = mpvNodeToVariant(&reply->result).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
                    _loadEntryId = std::max(_loadEntryId, l.entryId);
                }
        }
        // Every reply is settled, including ones with no Load record.
        _resolveId(e->reply_userdata, e->error, reply ? mpvNodeToVariant(&reply->result) : QVariant());
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
        _resolveId(e->reply_userdata, e->error, {});
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        auto* p = static_cast<mpv_event_property*>(e->data);
        const QVariant value = propertyValue(p);
        auto it = _observers.find(e->reply_userdata);
        if (it != _observers.end()) {
            // Copy: the handler may unobserve itself.
            PropertyHandler handler = it->second.second;
            handler(value);
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        auto* m = static_cast<mpv_event_log_message*>(e->data);
        emit logMessage(QString::fromUtf8(m->prefix), QString::fromUtf8(m->level),
                        QString::fromUtf8(m->text).chopped(QByteArray(m->text).endsWith('\n') ? 1 : 0));
        break;
    }
    case MPV_EVENT_START_FILE: {
        auto* s = static_cast<mpv_event_start_file*>(e->data);
        // A redirected load takes the id of the entry that starts next, and its redirected flag is
        // reset.
        _startedEntryId = s->playlist_entry_id;
        for (Load& l : _loads)
            if (std::exchange(l.redirected, false)) {
                l.entryId = _startedEntryId;
                _loadEntryId = std::max(_loadEntryId, l.entryId);
            }
        emit startFile(_startedEntryId);
        break;
    }
    case MPV_EVENT_FILE_LOADED: {
        // Taken from the last START_FILE, and also remembered for a loadFile whose reply arrives
        // after this event.
        const qint64 id = _lastLoadedEntryId = _startedEntryId;
        for (Load& l : _loads)
            if (l.entryId == id)
                _resolve(l.pending, id, nullptr);
        std::erase_if(_loads, [](const Load& l) { return l.pending->done; });
        break;
    }
    case MPV_EVENT_END_FILE: {
        auto* end = static_cast<mpv_event_end_file*>(e->data);
        const qint64 id = end->playlist_entry_id;
        for (Load& l : _loads)
            if (l.entryId == id) {
                if (end->reason == MPV_END_FILE_REASON_REDIRECT)
                    l.redirected = true;
                _endLoad(l, int(end->reason), end->error);
            }
        // Holds at most 17 entries and is then cleared all at once, so only very recent ends are
        // found.
        if (_endedEntries.size() > 16)
            _endedEntries.clear();
        _endedEntries[id] = {int(end->reason), end->error};
        std::erase_if(_loads, [](const Load& l) { return l.pending->done; });
        emit endFile(id, int(end->reason), end->error);
        break;
    }
    case MPV_EVENT_IDLE:
        // A load whose reply has arrived and that is still not loaded when the
        // player goes idle was removed before it started (a stop, a playlist
        // change): it will never load.
        for (Load& l : _loads) {
            // A redirect that ends in idle means the redirect produced nothing to play. Loads
            // whose reply has not yet arrived (entryId 0) are left alone.
            if (l.redirected)
                _resolve(l.pending, {},
                         std::make_exception_ptr(SonavellError(
                             QStringLiteral("loading failed: the playlist held nothing to play"))));
            else if (l.entryId > 0)
                _endLoad(l, MPV_END_FILE_REASON_STOP, 0);
        }
        std::erase_if(_loads, [](const Load& l) { return l.pending->done; });
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        emit playbackRestarted();
        break;
    default:
        break;
    }
}

void MpvPlayer::_teardown() {
    if (!_handle)
        return;
    {
        // Once target is null, no further _drain is queued. A drain already queued stops at once,
        // because _handle is null by then.
        std::lock_guard lock(_wakeup->mutex);
        _wakeup->target = nullptr;
    }
    // Moved out before settling, so nothing is added to the map being iterated.
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto& [id, p] : pending)
        _resolve(p, {},
                 std::make_exception_ptr(
                     PlayerCommandError(p->what, PlayerCommandError::disposed, QStringLiteral("player disposed"))));
    for (Load& l : _loads)
        _resolve(l.pending, {},
                 std::make_exception_ptr(PlayerCommandError(QStringLiteral("loadfile"), PlayerCommandError::disposed,
                                                            QStringLiteral("player disposed"))));
    _loads.clear();
    _observers.clear();
    mpv_handle* h = std::exchange(_handle, nullptr);
    MpvWakeupContext* ctx = std::exchange(_wakeup, nullptr);
    _initialized = false;
    // mpv_terminate_destroy waits for the core to stop (audio output drained,
    // threads joined), which can take a while: never on the UI thread.
    _disposedFuture = QtConcurrent::run([h, ctx] {
        mpv_terminate_destroy(h);
        delete ctx;
    });
}

QCoro::Task<> MpvPlayer::dispose() {
    _teardown();
    // A second dispose skips the teardown, but the future is still valid, so it waits for the same
    // worker again.
    if (_disposedFuture.isValid())
        co_await _disposedFuture;
}
