#pragma once

#include <QQuickItem>
#include <QStringList>

// Marks the area of a drop zone for files dropped through the file channel.
// A zone wraps its whole area in one (anchors.fill); the shell hit-tests a
// drop point against every marker and hands the paths to the innermost one
// that contains it, through filesDropped.
//
// What lies on top decides: an item that marks itself with a
// `coversFileDrops: true` property (a modal barrier, the settings card's, a
// progress overlay's) hides every marker below it, so a drop there reaches
// no zone beneath.
class FileDropZoneMarker : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FileDropZoneMarker(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

    // The innermost visible, enabled marker under a point of the window's
    // content, in logical pixels, that nothing covers; null when none is.
    static FileDropZoneMarker* hitTest(QQuickItem* root, QPointF scenePoint);

    // Whether a drop at this point of the marker would reach it: the zone's
    // own drop area takes a drag only then, and otherwise leaves it to the
    // window (which sends it where the file channel's drop would go).
    Q_INVOKABLE bool takesDropAt(QPointF localPoint);

signals:
    void filesDropped(const QStringList& paths);
};
