/*
 * Opens the add-to-playlist and new-playlist-and-add dialogs on DialogHost, with the track paths
 * and the accent shown now. Both go through _open, which builds each QML component once per engine
 * and dialog name and reuses it afterwards. A null return means there was no engine or the
 * component failed to load.
 */
#include "modules/main/dialogs/playlist_picker.h"

#include "state/app_state.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

QQuickItem* PlaylistPicker::showPlaylistPickerDialog(QObject* context, const QStringList& paths) {
    return _open(context, QStringLiteral("AddToPlaylistDialog"), paths);
}

QQuickItem* PlaylistPicker::showNewPlaylistAndAddTracks(QObject* context, const QStringList& paths) {
    return _open(context, QStringLiteral("NewPlaylistAndAddDialog"), paths);
}

QQuickItem* PlaylistPicker::_open(QObject* context, const QString& name, const QStringList& paths) {
    // The caller's engine is preferred; this singleton's own engine is only the fallback when no
    // context is given.
    QQmlEngine* engine = context ? qmlEngine(context) : qmlEngine(this);
    if (!engine)
        return nullptr;
    // The engine's address is part of the key, so a component made for one engine is never handed
    // to another.
    const QString key = QString::number(quintptr(engine)) + name;
    QPointer<QQmlComponent>& component = _components[key];
    // Also true when a cached component was destroyed, since its QPointer turns null; it is then
    // built again.
    if (!component) {
        component = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/Sonavell/%1.qml").arg(name)),
                                      QQmlComponent::PreferSynchronous, engine);
        if (component->isError()) {
            qWarning().noquote() << component->errorString();
            // Deleting the failed component nulls its QPointer slot, so the next call tries to
            // load it again.
            delete component;
            return nullptr;
        }
    }
    const QVariantMap properties{
        {QStringLiteral("accent"), ServiceRegistry::get<AppState>()->displayedAccent()},
        {QStringLiteral("paths"), paths},
    };
    return ServiceRegistry::get<DialogHost>()->open(component, properties, nullptr, DialogHost::ResultHandler());
}
