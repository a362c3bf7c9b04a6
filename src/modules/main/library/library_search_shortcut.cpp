/*
 * Turns Control+F or Meta+F into the activated signal that sends focus to the library search,
 * through the key handler list of the window the item is in. The item registers a handler when it
 * enters a window's scene and removes it when it leaves or is destroyed. Services come from
 * setServices once it has been called, else from the registry.
 */
#include "modules/main/library/library_search_shortcut.h"

#include "shell/global_key_handlers.h"
#include "state/app_state.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"

#include <QKeyEvent>
#include <QQuickWindow>

LibrarySearchShortcut::LibrarySearchShortcut(QQuickItem* parent) : QQuickItem(parent) {}

LibrarySearchShortcut::~LibrarySearchShortcut() {
    _detach();
}

void LibrarySearchShortcut::setServices(AppState* state, DialogHost* dialogs) {
    _state = state;
    _dialogs = dialogs;
    _servicesSet = true;
}

bool LibrarySearchShortcut::handle(const QKeyEvent& event) {
    // Key releases, held-key repeats and other keys pass on, so one press activates once.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || event.key() != Qt::Key_F)
        return false;
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // After setServices its values are used even when null; the registry is consulted only before
    // that call.
    AppState* state = _servicesSet ? _state.data() : ServiceRegistry::get<AppState>();
    DialogHost* dialogs = _servicesSet ? _dialogs.data() : ServiceRegistry::get<DialogHost>();
    // While a dialog or the settings are open, the key is left to them.
    if ((dialogs && dialogs->depth() > 0) || (state && state->settingsOpen()))
        return false;
    // The hidden library keeps its bar; a field nobody sees must not take
    // the focus (typed text would vanish into it).
    if (!isVisible())
        return false;
    emit activated();
    return true;
}

void LibrarySearchShortcut::itemChange(ItemChange change, const ItemChangeData& value) {
    // The handler follows the item from window to window; a null window leaves it unregistered.
    if (change == ItemSceneChange) {
        _detach();
        _attach(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void LibrarySearchShortcut::_attach(QQuickWindow* window) {
    _handlers = GlobalKeyHandlers::of(window);
    if (!_handlers)
        return;
    // Consumed, but not stopped: the main window's handler toggles the
    // search state on the same key.
    _handlerId = _handlers->add([this](const QKeyEvent& event) {
        return GlobalKeyHandlers::Verdict{handle(event), false};
    });
}

void LibrarySearchShortcut::_detach() {
    if (_handlers && _handlerId)
        _handlers->remove(_handlerId);
    _handlers = nullptr;
    _handlerId = 0;
}
