/*
 * Draws a themed button as a Qt Quick item. It paints its own fill and four one-pixel border
 * strips, and makes its icon, label, spinner and hover-text children only when first needed.
 * Setters funnel into _rebuild (parts), _recolour (alphas from hover, active and disabled state)
 * and _layout (size and centred positions). All three wait for componentComplete. Until a colour
 * is set, the colour follows the engine's AppState accent. A left press and release inside the
 * item emits tap unless the button is disabled.
 */
#include "widgets/ui/button/button_frame.h"

#include "state/app_state.h"
#include "widgets/ui/button/button_variant.h"
#include "widgets/ui/kit_icon.h"
#include "widgets/ui/kit_spinner.h"
#include "widgets/ui/tooltip/tooltip_layer.h"

#include <QCursor>
#include <QFont>
#include <QHash>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
struct Measures {
    int height;
    int iconSize;
    int fontSize;
};
// In ButtonVariant's order: compact, default, medium, large, ghost.
constexpr std::array<Measures, 5> measures{{{22, 12, 11}, {28, 14, 12}, {32, 18, 12}, {44, 30, 12}, {22, 18, 11}}};

const Measures& measuresOf(int variant) {
    // Out-of-range variants clamp to the nearest entry: -1 uses compact, 9 uses ghost.
    return measures[size_t(std::clamp(variant, 0, int(measures.size()) - 1))];
}

constexpr qreal iconLabelGap = 6;
constexpr qreal horizontalPadding = 20;

// The few parts that are QML types are made from one small component per
// engine and kind, compiled on first use.
enum class Part { label, tooltip };

QQmlComponent* partComponent(QQmlEngine* engine, Part part) {
    // One cached component per engine and part kind. The engine is the component's parent, and
    // QPointer empties the entry if the component is deleted, so the next call compiles it again.
    static QHash<QQmlEngine*, QPointer<QQmlComponent>> components[2];
    QPointer<QQmlComponent>& slot = components[int(part)][engine];
    if (!slot) {
        slot = new QQmlComponent(engine, engine);
        slot->setData(part == Part::label ? "import QtQuick\nimport Sonavell\n"
                                            "KitText { objectName: 'label'; font.weight: Font.DemiBold; color: 'transparent' }\n"
                                          : "import Sonavell\nZTooltip {}\n",
                      QUrl());
        // A component with errors is still cached and returned; makePart finds it not ready and
        // makes nothing.
        if (slot->isError())
            qWarning("ButtonFrame: %s", qPrintable(slot->errorString()));
    }
    return slot;
}

// Made as a child of owner with the given properties set before its
// bindings first run; null (and warned) when the engine cannot make it.
QQuickItem* makePart(ButtonFrame* owner, Part part, const QVariantMap& properties) {
    QQmlEngine* engine = qmlEngine(owner);
    QQmlContext* context = qmlContext(owner);
    if (!engine || !context)
        return nullptr;
    QQmlComponent* component = partComponent(engine, part);
    if (!component->isReady())
        return nullptr;
    QObject* object = component->beginCreate(context);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    // Parented both as a QObject, so the frame's deletion deletes the part, and as a visual item,
    // so the part draws inside the frame.
    item->setParent(owner);
    item->setParentItem(owner);
    for (auto it = properties.begin(); it != properties.end(); ++it)
        item->setProperty(it.key().toLatin1().constData(), it.value());
    component->completeCreate();
    return item;
}

// Where a part of the given extent starts when centred in outer, the way
// Qt Quick's centring anchors place it: half the part's extent is rounded, so
// a text of odd height sits half a pixel high rather than low.
qreal centred(qreal outer, qreal extent) {
    // Example: outer 28 and a label 15 high give 14 - qRound(7.5) = 14 - 8 = 6, so the label spans
    // 6 to 21.
    return outer / 2 - qRound(extent / 2);
}

QColor withAlpha(const QColor& color, int alpha) {
    QColor out = color.toRgb();
    out.setAlpha(alpha);
    return out;
}

int appStateType() {
    static const int id = qmlTypeId("Sonavell", 1, 0, "AppState");
    return id;
}

int tooltipLayerType() {
    static const int id = qmlTypeId("Sonavell", 1, 0, "TooltipLayer");
    return id;
}
} // namespace

// Takes hover events and the left button only. The implicit size starts as a square of the current
// variant's height until _layout sizes it.
ButtonFrame::ButtonFrame(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(QCursor(Qt::ArrowCursor));
    setImplicitSize(measuresOf(_variant).height, measuresOf(_variant).height);
}

ButtonFrame::~ButtonFrame() = default;

void ButtonFrame::setLabel(const QString& label) {
    if (_label == label)
        return;
    _label = label;
    emit labelChanged();
    formChanged();
}

void ButtonFrame::setDisabled(bool disabled) {
    if (_disabled == disabled)
        return;
    // Captured before the flag changes, since the hovered value can differ once it does.
    const bool wasHovered = hovered();
    _disabled = disabled;
    emit disabledChanged();
    if (wasHovered != hovered())
        emit hoveredChanged();
    _recolour();
}

void ButtonFrame::setVariant(int variant) {
    if (_variant == variant)
        return;
    _variant = variant;
    emit variantChanged();
    _rebuild();
}

void ButtonFrame::setColor(const QColor& color) {
    // The caller's colour ends the following of the accent.
    if (!_colorSet) {
        _colorSet = true;
        // Disconnected only on the first set. Afterwards _followAccent refuses to reconnect while
        // _colorSet holds.
        QObject::disconnect(_accentConnection);
    }
    if (_color == color)
        return;
    _color = color;
    emit colorChanged();
    _recolour();
}

void ButtonFrame::setTooltip(const QString& tooltip) {
    if (_tooltip == tooltip)
        return;
    _tooltip = tooltip;
    // An existing hover-text item takes the new text directly. Otherwise, if the pointer is
    // already inside, the item is made now, because the enter event has already passed.
    if (_tooltipItem)
        _tooltipItem->setProperty("message", _tooltip);
    else if (_containsMouse)
        _startTooltip();
    emit tooltipChanged();
}

void ButtonFrame::formChanged() {
    _rebuild();
}

void ButtonFrame::classBegin() {
    QQuickItem::classBegin();
    // Before the caller's initial properties: a caller's colour then
    // disconnects at once and never sees the accent.
    _followAccent();
}

void ButtonFrame::componentComplete() {
    QQuickItem::componentComplete();
    // A second try, for when classBegin found no engine or AppState and no colour has been set
    // since.
    if (!_colorSet && !_state)
        _followAccent();
    _rebuild();
}

void ButtonFrame::_followAccent() {
    if (_colorSet || _state)
        return;
    QQmlEngine* engine = qmlEngine(this);
    // The engine's own instance: the one the screens' bindings read.
    _state = engine ? engine->singletonInstance<AppState*>(appStateType()) : nullptr;
    if (!_state)
        return;
    _accentConnection = connect(_state, &AppState::displayedAccentChanged, this, &ButtonFrame::_setAccent);
    // Taken silently, with no colorChanged or recolour; the _rebuild at component completion
    // applies it.
    _color = _state->displayedAccent();
}

void ButtonFrame::_setAccent() {
    if (!_state || _color == _state->displayedAccent())
        return;
    _color = _state->displayedAccent();
    emit colorChanged();
    _recolour();
}

void ButtonFrame::_setContainsMouse(bool inside) {
    if (_containsMouse == inside)
        return;
    const bool wasHovered = hovered();
    _containsMouse = inside;
    if (wasHovered != hovered()) {
        emit hoveredChanged();
        _recolour();
    }
}

bool ButtonFrame::_ghost() const {
    return _variant == ButtonVariant::ghost();
}

int ButtonFrame::_contentAlpha() const {
    // Example: inactive, not hovered and enabled gives 220; the same but disabled gives 80; active
    // or hovered always gives 255.
    return _form.active || hovered() ? 255 : _disabled ? 80 : 220;
}

int ButtonFrame::_backgroundAlpha() const {
    // Ghost buttons have no resting fill (0) but a stronger active fill (30) than the other
    // variants (20).
    if (_form.active)
        return _ghost() ? 30 : 20;
    return hovered() ? 20 : _ghost() ? 0 : 10;
}

int ButtonFrame::_borderAlpha() const {
    return _ghost() ? 0 : _form.active ? 170 : 60;
}

QColor ButtonFrame::backgroundColor() const {
    const int alpha = _backgroundAlpha();
    return alpha > 0 ? withAlpha(_color, alpha) : QColor(Qt::transparent);
}

QRectF ButtonFrame::backgroundRect() const {
    // Inside the border, so that border and fill never overlap.
    const qreal inset = _ghost() ? 0 : 1;
    // Example: a framed 100×28 button fills 1,1 to 99,27 (98×26). Sizes under 2 clamp to zero
    // width or height.
    return QRectF(inset, inset, std::max<qreal>(0, width() - 2 * inset), std::max<qreal>(0, height() - 2 * inset));
}

QColor ButtonFrame::borderColor() const {
    const int alpha = _borderAlpha();
    return alpha > 0 ? withAlpha(_color, alpha) : QColor(Qt::transparent);
}

QColor ButtonFrame::contentColor() const {
    return withAlpha(_color, _contentAlpha());
}

qreal ButtonFrame::_contentWidth() const {
    const Measures& m = measuresOf(_variant);
    // A spinning button shows only the spinner, half the icon size wide; the default variant's 14
    // gives 7.
    if (_form.spinning)
        return m.iconSize / 2.0;
    qreal width = 0;
    if (_form.iconShown)
        width += m.iconSize;
    if (_form.iconShown && _form.labelShown)
        width += iconLabelGap;
    if (_form.labelShown && _labelText)
        width += _labelText->implicitWidth();
    return width;
}

void ButtonFrame::_rebuild() {
    if (!isComponentComplete())
        return;
    // The form is snapshotted here. The alpha, width and layout helpers read this copy, not
    // form().
    _form = form();
    const Measures& m = measuresOf(_variant);

    // Parts are made lazily and then kept. A part that should not show is only made invisible, so
    // showing it again reuses it.
    if (_form.iconShown && !_icon) {
        _icon = new KitIcon(this);
        _icon->setObjectName(QStringLiteral("icon"));
    }
    if (_icon) {
        _icon->setVisible(_form.iconShown);
        _icon->setSize(m.iconSize);
        _icon->setSource(_form.iconShown ? _form.iconSource : QString());
    }

    if (_form.labelShown)
        _ensureLabel();
    if (_labelText) {
        _labelText->setVisible(_form.labelShown);
        _labelText->setProperty("text", _label);
        QFont font = _labelText->property("font").value<QFont>();
        if (font.pixelSize() != m.fontSize) {
            font.setPixelSize(m.fontSize);
            _labelText->setProperty("font", font);
        }
    }

    if (_form.spinning && !_spinner) {
        _spinner = new KitSpinner;
        _spinner->setObjectName(QStringLiteral("spinner"));
        _spinner->setStroke(2);
        // Its animator is made by the engine, which it finds through its
        // context: given before it enters the scene.
        if (QQmlContext* context = qmlContext(this))
            QQmlEngine::setContextForObject(_spinner, context);
        _spinner->setParent(this);
        _spinner->setParentItem(this);
    }
    if (_spinner) {
        _spinner->setVisible(_form.spinning);
        _spinner->setSize(m.iconSize / 2.0);
    }

    // Colour first, then layout: new parts need their colour, and _layout needs the fresh form and
    // the label's width.
    _recolour();
    _layout();
}

void ButtonFrame::_ensureLabel() {
    if (_labelText)
        return;
    _labelText = makePart(this, Part::label, {});
    if (!_labelText)
        return;
    // The label's implicit width sets the button's width and its height sets the vertical
    // centring, so either change lays the button out again.
    connect(_labelText, &QQuickItem::implicitWidthChanged, this, &ButtonFrame::_layout);
    connect(_labelText, &QQuickItem::heightChanged, this, &ButtonFrame::_layout);
}

void ButtonFrame::_startTooltip() {
    // The hover text's item is made on the first hover: a page of hundreds
    // of buttons with hover texts carries none until the pointer comes. It
    // missed this enter, so its wait is started for it.
    if (_tooltipItem || _tooltip.isEmpty() || !isComponentComplete())
        return;
    _tooltipItem = makePart(this, Part::tooltip, {{QStringLiteral("message"), _tooltip}});
    QQmlEngine* engine = qmlEngine(this);
    auto* layer = engine ? engine->singletonInstance<TooltipLayer*>(tooltipLayerType()) : nullptr;
    // Without a tooltip layer, the item exists but is never armed, since later text changes only
    // update its message.
    if (_tooltipItem && layer)
        layer->arm(_tooltipItem);
}

void ButtonFrame::_recolour() {
    if (!isComponentComplete())
        return;
    const QColor content = contentColor();
    if (_icon && _form.iconShown)
        _icon->setColor(content);
    if (_labelText && _form.labelShown)
        _labelText->setProperty("color", content);
    if (_spinner && _form.spinning)
        _spinner->setColor(content);
    update();
    emit lookChanged();
}

void ButtonFrame::_layout() {
    if (!isComponentComplete())
        return;
    const Measures& m = measuresOf(_variant);
    const qreal content = _contentWidth();
    // Example, default variant with a 14 px icon and a 40 px label: 14 + 6 + 40 + 20 padding gives
    // 80 wide by 28 high. Icon-only buttons are square at the variant's height.
    setImplicitSize(_form.iconOnly ? m.height : content + horizontalPadding, m.height);

    // The content is centred in the actual width and rounded to whole pixels; with width 80 and
    // content 60, left is 10.
    const qreal left = std::round((width() - content) / 2);
    if (_icon && _form.iconShown)
        _icon->setPosition(QPointF(left, centred(height(), m.iconSize)));
    if (_labelText && _form.labelShown)
        _labelText->setPosition(
            QPointF(left + (_form.iconShown ? m.iconSize + iconLabelGap : 0), centred(height(), _labelText->height())));
    if (_spinner && _form.spinning) {
        const qreal side = _spinner->size();
        _spinner->setPosition(QPointF(centred(width(), side), centred(height(), side)));
    }
}

void ButtonFrame::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        _layout();
        update();
        emit lookChanged();
    }
}

QSGNode* ButtonFrame::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Children: the fill, then the border's top, bottom, left and right.
    QSGNode* root = old;
    // The five rectangle nodes are made once and reused. Each later call only reshapes and
    // recolours them, in the fixed child order.
    if (!root) {
        root = new QSGNode;
        for (int i = 0; i < 5; ++i) {
            QSGRectangleNode* rect = window()->createRectangleNode();
            root->appendChildNode(rect);
        }
    }
    auto* fill = static_cast<QSGRectangleNode*>(root->firstChild());
    const QColor background = backgroundColor();
    fill->setColor(background);
    fill->setRect(background.alpha() > 0 ? backgroundRect() : QRectF());

    const QColor border = borderColor();
    const qreal w = width();
    const qreal h = height();
    // Below 2×2 the opposite edges would overlap, so the border is dropped.
    const bool framed = border.alpha() > 0 && w >= 2 && h >= 2;
    // The top and bottom strips span the full width, while the left and right strips fit between
    // them (1 to h-1), so the corners are not painted twice.
    const std::array<QRectF, 4> edges{QRectF(0, 0, w, 1), QRectF(0, h - 1, w, 1), QRectF(0, 1, 1, h - 2),
                                      QRectF(w - 1, 1, 1, h - 2)};
    QSGNode* edge = fill->nextSibling();
    for (const QRectF& r : edges) {
        auto* line = static_cast<QSGRectangleNode*>(edge);
        line->setColor(border);
        line->setRect(framed ? r : QRectF());
        edge = edge->nextSibling();
    }
    return root;
}

void ButtonFrame::hoverEnterEvent(QHoverEvent*) {
    _setContainsMouse(true);
    _startTooltip();
}

void ButtonFrame::hoverLeaveEvent(QHoverEvent*) {
    _setContainsMouse(false);
    // The hover text's own handler ends it too, unless it was made after
    // the pointer came and has seen no hover yet.
    if (_tooltipItem)
        QMetaObject::invokeMethod(_tooltipItem, "hide");
}

void ButtonFrame::mousePressEvent(QMouseEvent* event) {
    // Pressed even while disabled: a disabled button still covers what lies
    // below it.
    _pressed = event->button() == Qt::LeftButton;
    // Accepting the press makes this item the mouse grabber, so the release is delivered here too.
    event->setAccepted(_pressed);
}

void ButtonFrame::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press and a left release on this item, with the release inside it;
    // dragging out before releasing cancels the tap.
    const bool clicked = _pressed && event->button() == Qt::LeftButton && contains(event->position());
    _pressed = false;
    event->accept();
    if (clicked && !_disabled)
        emit tap();
}

void ButtonFrame::mouseUngrabEvent() {
    // When another item takes the grab, the pending press is forgotten, so no later release can
    // tap.
    _pressed = false;
}
