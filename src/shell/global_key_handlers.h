#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QKeyEvent;
class QWindow;

// The window-wide keyboard handlers of one window. Every handler sees every
// key press, repeat and release, in registration order, whatever the others
// answer; the key counts as consumed when any of them consumed it.
//
// "Consumed" is not "eaten": the key still reaches the focused item (the
// track table and the text fields depend on it) unless a handler asks for
// the event to stop there, for keys whose action must not also happen in
// the focused item.
class GlobalKeyHandlers : public QObject {
    Q_OBJECT
public:
    struct Verdict {
        bool consumed = false;
        // The event goes no further than the handlers.
        bool stop = false;
    };
    using Handler = std::function<Verdict(const QKeyEvent&)>;

    explicit GlobalKeyHandlers(QObject* parent = nullptr) : QObject(parent) {}

    // The handlers of a window, installed as its event filter on first use.
    static GlobalKeyHandlers* of(QWindow* window);

    // Returns an id for remove(); ids are never reused.
    int add(Handler handler);
    void remove(int id);
    int count() const { return int(_handlers.size()); }

    // Runs every handler on the event; what the window's filter does.
    Verdict dispatch(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        int id;
        Handler handler;
    };
    std::vector<Entry> _handlers;
    int _nextId = 1;
};
