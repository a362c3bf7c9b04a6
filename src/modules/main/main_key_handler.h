#pragma once

#include "modules/main/main_key_rule.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class AppState;
class DialogHost;
class GlobalKeyHandlers;
class QKeyEvent;

// Registers the main module's key rule with the window-wide handlers of the
// window it is shown in, and removes it when it goes. Reads the state the
// rule needs at each key, and acts on the rule's answer.
//
// A search field marks itself with a `searchField: true` property (on the
// field or one of its ancestors): the rule reads the window's real focus,
// since a destroyed field can leave AppState's searchFocused flag set.
class MainKeyHandler : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit MainKeyHandler(QQuickItem* parent = nullptr);
    ~MainKeyHandler() override;

    // The services it reads; the app-wide ones unless set (tests).
    void setServices(AppState* state, DialogHost* dialogs);

    // Whether the window's focused item is a search field.
    static bool searchFieldFocused(QQuickWindow* window);

    MainKeyRule::Result handle(const QKeyEvent& event);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);
    void detach();

    QPointer<AppState> _state;
    QPointer<DialogHost> _dialogs;
    QPointer<GlobalKeyHandlers> _handlers;
    int _handlerId = 0;
};
