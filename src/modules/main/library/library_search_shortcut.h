#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class AppState;
class DialogHost;
class GlobalKeyHandlers;
class QKeyEvent;

// Control/Meta+F for the library's search field: registered with the
// window-wide key handlers of the window the bar is shown in, removed when
// the bar goes. It stands aside while a dialog or the settings card is open,
// where the key belongs to what is on top.
class LibrarySearchShortcut : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LibrarySearchShortcut(QQuickItem* parent = nullptr);
    ~LibrarySearchShortcut() override;

    // The services it reads; the app-wide ones unless set (tests).
    void setServices(AppState* state, DialogHost* dialogs);

    // True when the event asks for the search field (and activated() ran).
    bool handle(const QKeyEvent& event);
    bool registered() const { return _handlerId != 0; }

signals:
    void activated();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void _attach(QQuickWindow* window);
    void _detach();

    QPointer<AppState> _state;
    QPointer<DialogHost> _dialogs;
    bool _servicesSet = false;
    QPointer<GlobalKeyHandlers> _handlers;
    int _handlerId = 0;
};
