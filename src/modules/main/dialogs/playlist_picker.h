#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

// Opens the two playlist dialogs that take track paths from anywhere that has
// some (the library's table menus, the queue's menu), in the accent shown
// now, on the content area's dialog host. Both return at once.
class PlaylistPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PlaylistPicker(QObject* parent = nullptr) : QObject(parent) {}

    // context: an object of the calling screen, whose engine makes the
    // dialog. The dialog is returned for tests; null when none could open.
    Q_INVOKABLE QQuickItem* showPlaylistPickerDialog(QObject* context, const QStringList& paths);
    Q_INVOKABLE QQuickItem* showNewPlaylistAndAddTracks(QObject* context, const QStringList& paths);

private:
    QQuickItem* _open(QObject* context, const QString& name, const QStringList& paths);

    // Made once per engine and dialog.
    QHash<QString, QPointer<QQmlComponent>> _components;
};
