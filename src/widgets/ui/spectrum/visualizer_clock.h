#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;
class VisualizerItem;

// The display-frame clock of the visualizers in one window. A running QML
// animation keeps a window drawing every display frame whether or not
// anything on it changed; this clock instead advances the visualizers from a
// timer at the screen's refresh rate, and each one asks for a frame only when
// its picture changed. A window whose visualizers hold still (silence, pause,
// a held spectrum, a steady level) therefore draws nothing, and one that
// moves draws once per display frame at most. The timer runs only while some
// visualizer of the window is still changing.
class VisualizerClock : public QObject {
    Q_OBJECT
public:
    // The window's clock, made on first use and owned by the window.
    static VisualizerClock* of(QQuickWindow* window);

    void add(VisualizerItem* item);
    void remove(VisualizerItem* item);
    bool running() const { return _timer.isActive(); }
    int intervalMs() const { return _timer.interval(); }

private:
    explicit VisualizerClock(QQuickWindow* window);
    void _tick();
    void _updateInterval();

    QQuickWindow* _window;
    QTimer _timer;
    QList<QPointer<VisualizerItem>> _items;
};
