/*
 * A QML item that, once placed in a window, registers a callback with that window's
 * GlobalKeyHandlers. At each key it gathers the state MainKeyRule::decide needs, runs the rule and
 * carries out the resulting action on AppState. A scene change moves the registration to the new
 * window, and the destructor removes it. The services come from setServices when given, and
 * otherwise from ServiceRegistry at each key.
 */
#include "modules/main/main_key_handler.h"

#include "shell/global_key_handlers.h"
#include "state/app_state.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"

#include <QKeyEvent>
#include <QQuickWindow>

MainKeyHandler::MainKeyHandler(QQuickItem* parent) : QQuickItem(parent) {}

MainKeyHandler::~MainKeyHandler() {
    // The registered lambda captures this, so the registration is removed before the item goes.
    detach();
}

void MainKeyHandler::setServices(AppState* state, DialogHost* dialogs) {
    _state = state;
    _dialogs = dialogs;
}

bool MainKeyHandler::searchFieldFocused(QQuickWindow* window) {
    if (!window)
        return false;
    // Walks from the focused item up through its ancestors, so a flag on any container of the
    // field counts.
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
        if (item->property("searchField").toBool())
            return true;
    return false;
}

MainKeyRule::Result MainKeyHandler::handle(const QKeyEvent& event) {
    // A service that was never set, or has been destroyed since, is fetched from the registry for
    // this key.
    AppState* state = _state ? _state.data() : ServiceRegistry::get<AppState>();
    DialogHost* dialogs = _dialogs ? _dialogs.data() : ServiceRegistry::get<DialogHost>();
    MainKeyRule::Input in;
    // Release is tested first; presses produced by holding a key down count as repeat.
    in.kind = event.type() == QEvent::KeyRelease ? MainKeyRule::Kind::release
              : event.isAutoRepeat()             ? MainKeyRule::Kind::repeat
                                                 : MainKeyRule::Kind::press;
    in.key = event.key();
    in.modifiers = event.modifiers();
    // The settings card is a dialog too, though not on the dialog host.
    in.dialogOpen = (dialogs && dialogs->depth() > 0) || state->settingsOpen();
    // Focus is read from the window at each key rather than from a stored flag.
    in.searchFocused = searchFieldFocused(window());
    in.searchOpen = state->searchOpen();
    in.fullscreen = state->videoFullscreen();
    in.miniPlayer = state->miniPlayer();
    const MainKeyRule::Result result = MainKeyRule::decide(in);
    switch (result.action) {
    case MainKeyRule::Action::toggleSearch:
        state->toggleSearch();
        break;
    case MainKeyRule::Action::exitFullscreen:
        state->exitVideoFullscreen();
        break;
    case MainKeyRule::Action::closeSearch:
        state->closeSearch();
        break;
    case MainKeyRule::Action::none:
        break;
    }
    // The caller turns consumed and stop into the window handlers' verdict.
    return result;
}

void MainKeyHandler::itemChange(ItemChange change, const ItemChangeData& value) {
    // Detaching first keeps no registration on the old window; attach then registers with the new
    // one, if it has handlers.
    if (change == ItemSceneChange) {
        detach();
        attach(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void MainKeyHandler::attach(QQuickWindow* window) {
    _handlers = GlobalKeyHandlers::of(window);
    if (!_handlers)
        return;
    // The returned id is kept so that detach can remove exactly this callback.
    _handlerId = _handlers->add([this](const QKeyEvent& event) {
        const MainKeyRule::Result r = handle(event);
        return GlobalKeyHandlers::Verdict{r.consumed, r.stop};
    });
}

void MainKeyHandler::detach() {
    // An id of 0 means nothing is registered.
    if (_handlers && _handlerId)
        _handlers->remove(_handlerId);
    _handlers = nullptr;
    _handlerId = 0;
}
