/*
 * Keeps the stack of open dialogs for one attached layer. open() builds a barrier from the layer's
 * barrier component, creates the dialog inside it and pushes an Entry. close(), dismissTop() and a
 * dialog's own destruction all end in finish(), which removes the entry, hides and deletes the
 * barrier, gives focus back and only then runs the result handler. Detaching or destroying the
 * layer drops the whole stack.
 */
#include "widgets/ui/dialog/dialog_host.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// Dialogs are QObject children of their barriers, so deleting a barrier takes its dialog along. An
// entry whose barrier is already gone gives null, and deleting null does nothing.
DialogHost::~DialogHost() {
    for (Entry& entry : _stack)
        delete entry.barrier.data();
}

QQuickItem* DialogHost::top() const {
    return _stack.empty() ? nullptr : _stack.back().dialog.data();
}

void DialogHost::attachLayer(QQuickItem* layer) {
    if (layer == _layer)
        return;
    // Only one layer is held: the old layer's dialogs are removed before the new layer is taken.
    if (_layer)
        detachLayer(_layer);
    _layer = layer;
    // A layer destroyed on its own takes its barriers and dialogs with it, so only the entries are
    // forgotten here.
    if (layer)
        connect(layer, &QObject::destroyed, this, [this] { dropAll(); });
}

void DialogHost::detachLayer(QQuickItem* layer) {
    if (!layer || layer != _layer)
        return;
    // Cutting the destroyed() link keeps the layer's later destruction from calling dropAll() on
    // this host.
    disconnect(layer, nullptr, this, nullptr);
    // The barriers and their dialogs go on a later event-loop turn, after dropAll() has already
    // emptied the stack.
    for (Entry& entry : _stack)
        if (entry.barrier)
            entry.barrier->deleteLater();
    dropAll();
    _layer = nullptr;
}

QQuickItem* DialogHost::open(QQmlComponent* component, const QVariantMap& properties, QObject* opener,
                             const QJSValue& onResult) {
    ResultHandler handler;
    // A QML callback needs the layer's engine to turn the result into a script value. With no
    // callable or no layer, the handler stays empty.
    QQmlEngine* engine = _layer ? qmlEngine(_layer) : nullptr;
    if (onResult.isCallable() && engine)
        handler = [callback = onResult, engine = QPointer<QQmlEngine>(engine)](const QVariant& result) mutable {
            if (!engine)
                return;
            const QJSValue value = callback.call({engine->toScriptValue(result)});
            if (value.isError())
                qWarning() << "DialogHost: result handler failed:" << value.toString();
        };
    return open(component, properties, opener, std::move(handler));
}

QQuickItem* DialogHost::open(QQmlComponent* component, const QVariantMap& properties, QObject* opener,
                             ResultHandler onResult) {
    if (!component || !_layer) {
        qWarning() << "DialogHost.open: no component or no dialog layer";
        return nullptr;
    }
    auto* barrierComponent = _layer->property("barrier").value<QQmlComponent*>();
    if (!barrierComponent) {
        qWarning() << "DialogHost.open: the layer has no barrier component";
        return nullptr;
    }

    // Taken before the barrier and dialog exist, so closing returns focus to what held it before
    // this dialog opened.
    QPointer<QQuickItem> focusBefore;
    if (QQuickWindow* window = _layer->window())
        focusBefore = window->activeFocusItem();

    // Splitting beginCreate and completeCreate lets the barrier get its parent item before its
    // completion handlers run.
    auto* barrier = qobject_cast<QQuickItem*>(barrierComponent->beginCreate(qmlContext(_layer)));
    if (!barrier) {
        qWarning() << "DialogHost.open: barrier:" << barrierComponent->errors();
        return nullptr;
    }
    barrier->setParent(_layer);
    barrier->setParentItem(_layer);
    barrierComponent->completeCreate();

    // A component without a creation context falls back to the layer's context.
    QQmlContext* context = component->creationContext();
    if (!context)
        context = qmlContext(_layer);
    auto* dialog = qobject_cast<QQuickItem*>(component->beginCreate(context));
    if (!dialog) {
        qWarning() << "DialogHost.open:" << component->errors();
        delete barrier;
        return nullptr;
    }
    // Set between beginCreate and completeCreate, so the dialog's bindings see these values from
    // the start.
    component->setInitialProperties(dialog, properties);
    dialog->setParent(barrier);
    auto* holder = barrier->property("holder").value<QQuickItem*>();
    // A barrier that offers a holder item places the dialog in it; otherwise the dialog sits
    // directly in the barrier. As a QObject, the dialog belongs to the barrier either way.
    dialog->setParentItem(holder ? holder : barrier);
    component->completeCreate();

    // The dialog may ask for its own barrier colour.
    const QVariant barrierColor = dialog->property("barrierColor");
    barrier->setProperty("color", barrierColor.isValid() ? barrierColor : QVariant(defaultBarrier()));
    barrier->setProperty("dialog", QVariant::fromValue(dialog));

    Entry entry;
    entry.barrier = barrier;
    entry.dialog = dialog;
    entry.focusBefore = focusBefore;
    entry.opener = opener;
    // This flag tells "no opener given" apart from an opener that has been destroyed and turned
    // the QPointer null.
    entry.hasOpener = opener != nullptr;
    entry.onResult = std::move(onResult);
    _stack.push_back(std::move(entry));

    // A dialog destroyed from outside (its screen closed it with its item)
    // leaves the stack without a result.
    connect(dialog, &QObject::destroyed, this, [this, barrier] {
        for (size_t i = 0; i < _stack.size(); ++i)
            if (_stack[i].barrier == barrier) {
                _stack[i].dialog = nullptr;
                finish(int(i), QVariant(), false);
                return;
            }
    });

    // Focus moves in and the signals go out after the push, so listeners already see the new depth
    // and top.
    dialog->forceActiveFocus(Qt::PopupFocusReason);
    emit depthChanged();
    emit topChanged();
    return dialog;
}

void DialogHost::close(QQuickItem* item, const QVariant& result) {
    const int index = indexOf(item);
    if (index >= 0)
        finish(index, result, true);
}

bool DialogHost::dismissTop() {
    // A busy top dialog stays open. An entry whose dialog is already gone is still removed.
    if (_stack.empty())
        return false;
    QQuickItem* dialog = _stack.back().dialog;
    if (dialog && dialog->property("busy").toBool())
        return false;
    finish(int(_stack.size()) - 1, QVariant(), true);
    return true;
}

// Walks from item up through its parent items. Returns the first stack index whose dialog matches,
// or -1 for null or an item outside every dialog.
int DialogHost::indexOf(QQuickItem* item) const {
    // The item may be the dialog or anything inside it (a button in its
    // action row closing the frame it sits in).
    for (QQuickItem* at = item; at; at = at->parentItem())
        for (size_t i = 0; i < _stack.size(); ++i)
            if (_stack[i].dialog == at)
                return int(i);
    return -1;
}

void DialogHost::finish(int index, const QVariant& result, bool deliver) {
    // The entry is moved out and erased first, so the signals and handler below see the stack
    // without it, and a nested finish() cannot reach it again.
    Entry entry = std::move(_stack[size_t(index)]);
    _stack.erase(_stack.begin() + index);
    // After the erase, index equals the size only when the entry was last. With three entries,
    // finishing index 2 leaves size 2, so wasTop is true.
    const bool wasTop = index == int(_stack.size());

    // Otherwise the barrier's deletion, which takes the dialog along, would fire the destroyed
    // handler for an entry already gone.
    if (entry.dialog)
        disconnect(entry.dialog, &QObject::destroyed, this, nullptr);
    if (entry.barrier) {
        // Hidden at once, since deleteLater leaves the barrier on screen until the event loop
        // runs.
        entry.barrier->setVisible(false);
        entry.barrier->deleteLater();
    }

    // Only the top dialog held the focus to give back; closing a lower one leaves focus alone.
    if (wasTop) {
        if (entry.focusBefore)
            entry.focusBefore->forceActiveFocus(Qt::PopupFocusReason);
        else if (QQuickItem* below = top())
            below->forceActiveFocus(Qt::PopupFocusReason);
    }
    emit depthChanged();
    emit topChanged();

    // Last, as the handler may open the next dialog.
    if (deliver && entry.onResult && (!entry.hasOpener || entry.opener))
        entry.onResult(result);
}

// Forgets the entries without hiding, deleting or delivering anything; the barriers are left to
// the callers. An empty stack emits nothing.
void DialogHost::dropAll() {
    if (_stack.empty())
        return;
    _stack.clear();
    emit depthChanged();
    emit topChanged();
}
