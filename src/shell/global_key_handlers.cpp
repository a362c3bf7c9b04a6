/*
 * Keeps one handler list per window, created on first use and installed as the window's event
 * filter. Every key press and release of that window then passes through dispatch(), which runs
 * each registered handler and combines their verdicts. The filter swallows the event only when
 * some handler asks for it to stop.
 */
#include "shell/global_key_handlers.h"

#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

GlobalKeyHandlers* GlobalKeyHandlers::of(QWindow* window) {
    if (!window)
        return nullptr;
    // Only direct children are searched, which is where the object created below is parented, so
    // repeated calls for one window return the same list.
    if (auto* existing = window->findChild<GlobalKeyHandlers*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* handlers = new GlobalKeyHandlers(window);
    window->installEventFilter(handlers);
    return handlers;
}

int GlobalKeyHandlers::add(Handler handler) {
    const int id = _nextId++;
    _handlers.push_back({id, std::move(handler)});
    return id;
}

void GlobalKeyHandlers::remove(int id) {
    std::erase_if(_handlers, [id](const Entry& e) { return e.id == id; });
}

GlobalKeyHandlers::Verdict GlobalKeyHandlers::dispatch(const QKeyEvent& event) {
    Verdict total;
    // A copy: a handler may add or remove handlers (a screen closing on a key).
    const std::vector<Entry> handlers = _handlers;
    for (const Entry& entry : handlers) {
        // One removed by an earlier handler of this event is gone already.
        if (std::none_of(_handlers.cbegin(), _handlers.cend(), [&](const Entry& e) { return e.id == entry.id; }))
            continue;
        const Verdict v = entry.handler(event);
        // Both flags are or-ed over all handlers, so a later handler's answer can never undo an
        // earlier consumed or stop.
        total.consumed = total.consumed || v.consumed;
        total.stop = total.stop || v.stop;
    }
    return total;
}

bool GlobalKeyHandlers::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return dispatch(*static_cast<QKeyEvent*>(event)).stop;
    return QObject::eventFilter(watched, event);
}
