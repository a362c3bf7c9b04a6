#pragma once

#include <QQuickItem>
#include <QStringList>

// Marks the area of a drop zone for files dropped through the file channel.
// A zone wraps its whole area in one (anchors.fill); the shell hit-tests a
// drop point against every marker and hands the paths to the innermost one
// that contains it, through filesDropped.
class FileDropZoneMarker : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FileDropZoneMarker(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

    // The innermost visible, enabled marker under a point of the window's
    // content, in logical pixels; null when none is there.
    static FileDropZoneMarker* hitTest(QQuickItem* root, QPointF scenePoint);

signals:
    void filesDropped(const QStringList& paths);
};
