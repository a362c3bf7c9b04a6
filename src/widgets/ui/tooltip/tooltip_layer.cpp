#include "widgets/ui/tooltip/tooltip_layer.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

TooltipLayer::TooltipLayer(QObject* parent) : QObject(parent) {
    _wait.setSingleShot(true);
    _wait.setInterval(showDelayMs);
    connect(&_wait, &QTimer::timeout, this, [this] {
        if (QQuickItem* tip = _armed)
            QMetaObject::invokeMethod(tip, "show");
        _armed = nullptr;
    });
}

void TooltipLayer::arm(QQuickItem* tip) {
    // A tip armed again while it waits keeps its wait: a tip made by its
    // control on the pointer's arrival is armed by the control, then by its
    // own hover handler on the next move.
    if (_armed == tip && _wait.isActive())
        return;
    _armed = tip;
    _wait.start();
}

void TooltipLayer::disarm(QQuickItem* tip) {
    if (_armed != tip)
        return;
    _armed = nullptr;
    _wait.stop();
}

QQuickItem* TooltipLayer::presenterFor(QQuickItem* overlay, QQuickItem* requester) {
    if (!overlay || !requester)
        return nullptr;
    if (QQuickItem* existing = _presenters.value(overlay))
        return existing;
    QQmlEngine* engine = qmlEngine(requester);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Sonavell/ZTooltipPresenter.qml")));
    auto* presenter = qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext()));
    if (!presenter) {
        qWarning() << "ZTooltipPresenter:" << component.errors();
        return nullptr;
    }
    presenter->setParentItem(overlay);
    presenter->setParent(overlay);
    component.completeCreate();
    _presenters.insert(overlay, presenter);
    // The overlay goes with its window; forget both then.
    connect(overlay, &QObject::destroyed, this, [this, overlay] { _presenters.remove(overlay); });
    return presenter;
}

QPointF TooltipLayer::place(const QRectF& anchor, const QSizeF& tip, const QSizeF& area) {
    qreal x = anchor.center().x() - tip.width() / 2;
    qreal y = anchor.top() - controlGap - tip.height();
    if (y < windowMargin)
        y = anchor.bottom() + controlGap;
    // Clamp against the far edge first, so that a tip wider than the area
    // keeps its start visible.
    x = std::max(windowMargin, std::min(x, area.width() - windowMargin - tip.width()));
    y = std::max(windowMargin, std::min(y, area.height() - windowMargin - tip.height()));
    return {std::round(x), std::round(y)};
}

int TooltipLayer::presenterCount() const {
    return int(std::count_if(_presenters.cbegin(), _presenters.cend(), [](const auto& p) { return !p.isNull(); }));
}
