#include "widgets/ui/menu/menu_stack.h"

#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

int MenuStack::depth() const {
    return int(std::count_if(_open.cbegin(), _open.cend(), [](const Entry& e) { return e.menu && e.window; }));
}

void MenuStack::prune() {
    std::erase_if(_open, [](const Entry& e) { return !e.menu || !e.window; });
}

void MenuStack::push(QObject* menu, QWindow* window) {
    if (!menu || !window)
        return;
    const int before = depth();
    std::erase_if(_open, [menu](const Entry& e) { return e.menu == menu; });
    prune();
    _open.push_back({menu, window});
    connect(menu, &QObject::destroyed, this, &MenuStack::menuGone, Qt::UniqueConnection);
    // Installed again on every opening, so that this filter runs before any
    // installed since (the window-wide key handlers are installed once, when
    // the main screen appears).
    window->installEventFilter(this);
    if (depth() != before)
        emit depthChanged();
}

void MenuStack::remove(QObject* menu) {
    const int before = depth();
    std::erase_if(_open, [menu](const Entry& e) { return e.menu == menu; });
    prune();
    if (depth() != before)
        emit depthChanged();
}

void MenuStack::menuGone() {
    prune();
    emit depthChanged();
}

bool MenuStack::escape(QWindow* window) {
    prune();
    for (auto it = _open.rbegin(); it != _open.rend(); ++it) {
        if (it->window != window)
            continue;
        QPointer<QObject> menu = it->menu;
        QMetaObject::invokeMethod(menu.data(), "closeOnEscape");
        return true;
    }
    return false;
}

bool MenuStack::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape)
        return false;
    auto* window = qobject_cast<QWindow*>(watched);
    std::erase_if(_swallowed, [](const QPointer<QWindow>& w) { return !w; });
    const auto held = std::find(_swallowed.begin(), _swallowed.end(), window);
    // The repeats and the release of an Escape that closed a menu belong to
    // it: a held key closes one menu, and nothing beneath hears it.
    if (key->isAutoRepeat())
        return held != _swallowed.end();
    if (event->type() == QEvent::KeyRelease) {
        if (held == _swallowed.end())
            return false;
        _swallowed.erase(held);
        return true;
    }
    if (!escape(window))
        return false;
    if (held == _swallowed.end())
        _swallowed.push_back(window);
    return true;
}
