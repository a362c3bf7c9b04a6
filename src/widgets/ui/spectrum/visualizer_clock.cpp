/*
 * Keeps one timer per window, a direct child of that window, that calls advance on every
 * registered visualizer at about the screen's refresh rate. Items join with add when they start
 * ticking and leave with remove when they settle or hide. The timer stops whenever the list
 * empties. QPointer entries let a destroyed item drop out at the next tick or remove.
 */
#include "widgets/ui/spectrum/visualizer_clock.h"

#include "widgets/ui/spectrum/visualizer_item.h"

#include <QQuickWindow>
#include <QScreen>

#include <cmath>

VisualizerClock* VisualizerClock::of(QQuickWindow* window) {
    if (!window)
        return nullptr;
    // Only direct children are searched, so a clock belonging to some nested object is not reused.
    if (auto* clock = window->findChild<VisualizerClock*>(QString(), Qt::FindDirectChildrenOnly))
        return clock;
    // Parented to the window, so the clock is deleted with it.
    return new VisualizerClock(window);
}

VisualizerClock::VisualizerClock(QQuickWindow* window) : QObject(window), _window(window) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &VisualizerClock::_tick);
    connect(window, &QWindow::screenChanged, this, &VisualizerClock::_updateInterval);
    _updateInterval();
}

void VisualizerClock::_updateInterval() {
    const QScreen* screen = _window->screen();
    // A rate below 10 Hz is treated as unknown and replaced by 60. At 144 Hz the interval is
    // floor(6.94), which is 6 ms; at 60 Hz it is 16 ms.
    const double hz = screen && screen->refreshRate() >= 10 ? screen->refreshRate() : 60.0;
    // Whole milliseconds, rounded down: a tick never comes later than the
    // display frame it stands for.
    _timer.setInterval(std::max(1, int(std::floor(1000.0 / hz))));
}

void VisualizerClock::add(VisualizerItem* item) {
    // Adding an item twice does nothing.
    for (const QPointer<VisualizerItem>& p : std::as_const(_items))
        if (p == item)
            return;
    _items.append(item);
    if (!_timer.isActive())
        _timer.start();
}

void VisualizerClock::remove(VisualizerItem* item) {
    // This also prunes entries whose items were destroyed.
    _items.removeIf([item](const QPointer<VisualizerItem>& p) { return !p || p == item; });
    if (_items.isEmpty())
        _timer.stop();
}

void VisualizerClock::_tick() {
    // advance() may take an item off the list (it settled): walk a copy.
    const QList<QPointer<VisualizerItem>> items = _items;
    for (const QPointer<VisualizerItem>& item : items)
        if (item)
            item->advance();
    // Items destroyed during this tick are dropped here.
    _items.removeIf([](const QPointer<VisualizerItem>& p) { return !p; });
    if (_items.isEmpty())
        _timer.stop();
}
