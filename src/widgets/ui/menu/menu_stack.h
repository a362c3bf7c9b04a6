#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QWindow;

// The open menus and popovers of the program, the newest on top. While one
// is open in a window, Escape there goes to the top one alone: its
// `closeOnEscape()` runs (a popover closes its innermost submenu first) and the key
// goes no further, so neither the window-wide key rules nor the focused item
// act on it (a search field would clear, a dialog would close).
//
// A menu registers itself when it opens and leaves when it closes; one that
// is destroyed leaves by itself.
class MenuStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    explicit MenuStack(QObject* parent = nullptr) : QObject(parent) {}

    int depth() const;

    // menu: an object with an invokable `closeOnEscape()`; window: where its keys
    // arrive. Pushing one that is open already moves it to the top.
    Q_INVOKABLE void push(QObject* menu, QWindow* window);
    Q_INVOKABLE void remove(QObject* menu);

    // What Escape does in window: runs the top menu's closeOnEscape(); false when
    // no menu is open there.
    bool escape(QWindow* window);

signals:
    void depthChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void menuGone();

private:
    struct Entry {
        QPointer<QObject> menu;
        QPointer<QWindow> window;
    };
    void prune();

    std::vector<Entry> _open;
    // Windows whose Escape press went to a menu, until its release.
    std::vector<QPointer<QWindow>> _swallowed;
};
