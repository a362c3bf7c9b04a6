#pragma once

#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QQuickItem>
#include <QString>

// Finding the items of a real window as the screen shows them.
namespace QuickItems {

// Every item below `root`, in the visual tree (rows a repeater or a list
// makes have no object parent), depth first.
inline QList<QQuickItem*> under(QQuickItem* root) {
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems())
        out << child << under(child);
    return out;
}

// The first visible item of that object name below `root`, or null.
inline QQuickItem* shown(QQuickItem* root, const QString& name) {
    for (QQuickItem* item : under(root))
        if (item->objectName() == name && item->isVisible())
            return item;
    return nullptr;
}

// The delegate of a ListView's row, when it is laid out.
inline QQuickItem* listRow(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// The item's centre in window coordinates, for QTest's pointer events.
inline QPoint centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace QuickItems
