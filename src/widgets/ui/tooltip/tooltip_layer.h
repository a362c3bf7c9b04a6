#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Hands every ZTooltip of a window the one presenter of that window, made in
// the window's overlay on the first show (hundreds of controls carry a
// tooltip; only the one under the pointer ever needs an item), and places it.
class TooltipLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Room kept between a tooltip and the edges of its window.
    static constexpr qreal windowMargin = 8;
    // Space between a tooltip and its control.
    static constexpr qreal controlGap = 4;

    // Pointer rest before a tooltip shows, ms.
    static constexpr int showDelayMs = 400;

    explicit TooltipLayer(QObject* parent = nullptr);

    // Starts the wait for tip (a ZTooltip), replacing any other; when it
    // ends, tip's show() runs. One timer serves every tooltip of the engine,
    // as only the control under the pointer can be waiting.
    Q_INVOKABLE void arm(QQuickItem* tip);
    // Stops the wait if it is tip's.
    Q_INVOKABLE void disarm(QQuickItem* tip);

    // The presenter living in overlay, made on the first call for it; the
    // requester's engine builds it.
    Q_INVOKABLE QQuickItem* presenterFor(QQuickItem* overlay, QQuickItem* requester);

    // Top-left corner of a tip of size tip for a control at anchor, both in
    // the coordinates of an area of size area: centred on the control, above
    // it where it fits between the control and the top margin, else below;
    // then moved to stay windowMargin inside the area.
    Q_INVOKABLE static QPointF place(const QRectF& anchor, const QSizeF& tip, const QSizeF& area);

    // How many presenters exist (one per window that has shown a tooltip).
    int presenterCount() const;

private:
    QTimer _wait;
    QPointer<QQuickItem> _armed;
    QHash<QQuickItem*, QPointer<QQuickItem>> _presenters;
};
