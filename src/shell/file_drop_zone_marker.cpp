#include "shell/file_drop_zone_marker.h"

#include <algorithm>

namespace {
struct Best {
    FileDropZoneMarker* marker = nullptr;
    int depth = -1;
};

// Children in stacking order (lowest first), the way they are painted.
QList<QQuickItem*> paintOrder(QQuickItem* item) {
    QList<QQuickItem*> kids = item->childItems();
    std::stable_sort(kids.begin(), kids.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return kids;
}

void walk(QQuickItem* item, QPointF scenePoint, int depth, Best& best) {
    if (!item->isVisible() || !item->isEnabled())
        return;
    const QPointF local = item->mapFromScene(scenePoint);
    if (item->clip() && !item->contains(local))
        return; // nothing inside a clipping item shows outside it
    if (auto* marker = qobject_cast<FileDropZoneMarker*>(item); marker && marker->contains(local)) {
        // Deeper wins; at the same depth the one painted later (on top).
        if (depth >= best.depth)
            best = {marker, depth};
    }
    for (QQuickItem* child : paintOrder(item))
        walk(child, scenePoint, depth + 1, best);
}
} // namespace

FileDropZoneMarker* FileDropZoneMarker::hitTest(QQuickItem* root, QPointF scenePoint) {
    if (!root)
        return nullptr;
    Best best;
    walk(root, scenePoint, 0, best);
    return best.marker;
}
