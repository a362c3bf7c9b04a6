#include "shell/file_drop_zone_marker.h"

#include <QQuickWindow>

#include <algorithm>

namespace {
struct Hit {
    FileDropZoneMarker* marker = nullptr;
    int depth = -1;
    // A covering item was met: nothing further down counts.
    bool covered = false;
};

// Children in stacking order, topmost first: the reverse of painting.
QList<QQuickItem*> topFirst(QQuickItem* item) {
    QList<QQuickItem*> kids = item->childItems();
    std::stable_sort(kids.begin(), kids.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    std::reverse(kids.begin(), kids.end());
    return kids;
}

// Walks from the top of the scene down, as the pointer meets it. A marker
// takes no pointer itself: the zone's content lies below it, and a deeper
// marker there (a zone inside the zone) wins over it. A covering item under
// the point ends the walk.
void walk(QQuickItem* item, QPointF scenePoint, int depth, Hit& hit) {
    if (hit.covered || !item->isVisible() || !item->isEnabled())
        return;
    const QPointF local = item->mapFromScene(scenePoint);
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return; // nothing inside a clipping item shows outside it
    for (QQuickItem* child : topFirst(item)) {
        walk(child, scenePoint, depth + 1, hit);
        if (hit.covered)
            return;
    }
    if (!inside)
        return;
    if (auto* marker = qobject_cast<FileDropZoneMarker*>(item)) {
        // Deeper wins; at the same depth the one met first (on top).
        if (depth > hit.depth)
            hit = {marker, depth, false};
    } else if (item->property("coversFileDrops").toBool()) {
        hit.covered = true;
    }
}
} // namespace

FileDropZoneMarker* FileDropZoneMarker::hitTest(QQuickItem* root, QPointF scenePoint) {
    if (!root)
        return nullptr;
    Hit hit;
    walk(root, scenePoint, 0, hit);
    return hit.marker;
}

bool FileDropZoneMarker::takesDropAt(QPointF localPoint) {
    QQuickWindow* w = window();
    return w && hitTest(w->contentItem(), mapToScene(localPoint)) == this;
}
