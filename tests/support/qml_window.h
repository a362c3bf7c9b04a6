#pragma once

#include <QByteArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

// One QML scene in a real, shown and active window, on an engine of its own
// that finds the Sonavell module.
class QmlWindow {
public:
    // Builds `qml` (its root an Item) into a new window of `size`, shows it
    // and waits until it is exposed and active; the error text when any of
    // it fails, else an empty text.
    QString show(const QByteArray& qml, QSize size) { return show(qml, size, {}); }
    // The same, with `beforeComplete` called on the new root object before
    // its Component.onCompleted handlers run (to hand it fakes).
    QString show(const QByteArray& qml, QSize size, const std::function<void(QObject*)>& beforeComplete);
    void close();

    QQuickWindow* window() const { return _window.get(); }
    QQuickItem* top() const { return _top.get(); }

private:
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _top;
};
