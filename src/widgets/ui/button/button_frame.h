#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;
class KitIcon;
class KitSpinner;

// What ZButton and ZToggleButton share: the variant's measures, the hover
// state, the colour table and the centred content (icon, label or spinner).
//
// One item per button: fill and border are scene-graph rectangles of this
// item, pointer handling is its own, and the parts that are items (icon,
// label text, spinner, hover text) are made only once a button shows them.
// Every colour is the one base colour with a per-part alpha. Without a
// colour of the caller's, the button follows the displayed accent through
// one connection, so an accent step sets one colour per button and its
// parts in C++ and re-evaluates no binding.
//
// Never in the Tab chain, no key handling. "disabled" is the kit's own flag
// (Item.enabled would also silence the hover text).
class ButtonFrame : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY disabledChanged)
    Q_PROPERTY(int variant READ variant WRITE setVariant NOTIFY variantChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString tooltip READ tooltip WRITE setTooltip NOTIFY tooltipChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    // The look as drawn, alpha included ("transparent" where a part is not
    // drawn): what the fill and border nodes and the content parts are given.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY lookChanged)
    Q_PROPERTY(QRectF backgroundRect READ backgroundRect NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY lookChanged)
    Q_PROPERTY(QColor contentColor READ contentColor NOTIFY lookChanged)

public:
    explicit ButtonFrame(QQuickItem* parent = nullptr);
    ~ButtonFrame() override;

    QString label() const { return _label; }
    void setLabel(const QString& label);
    bool disabled() const { return _disabled; }
    void setDisabled(bool disabled);
    int variant() const { return _variant; }
    void setVariant(int variant);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    QString tooltip() const { return _tooltip; }
    void setTooltip(const QString& tooltip);
    // The hover look follows the pointer: a button disabled while hovered and
    // re-enabled after the pointer left shows none.
    bool hovered() const { return !_disabled && _containsMouse; }

    QColor backgroundColor() const;
    QRectF backgroundRect() const;
    QColor borderColor() const;
    QColor contentColor() const;

signals:
    void labelChanged();
    void disabledChanged();
    void variantChanged();
    void colorChanged();
    void tooltipChanged();
    void hoveredChanged();
    void lookChanged();
    // A primary click while not disabled (also while loading).
    void tap();

protected:
    // What the button shows, from the properties of the subclass.
    struct Form {
        QString iconSource;
        bool iconShown = false;
        bool labelShown = true;
        bool spinning = false;
        bool active = false;
        bool iconOnly = false;
    };
    virtual Form form() const = 0;
    // The subclass changed something form() reads.
    void formChanged();

    void classBegin() override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void _followAccent();
    void _setAccent();
    void _setContainsMouse(bool inside);
    // Rebuilds the parts from the form, then colours and places them.
    void _rebuild();
    void _recolour();
    void _layout();
    void _ensureLabel();
    void _startTooltip();
    int _contentAlpha() const;
    int _backgroundAlpha() const;
    int _borderAlpha() const;
    bool _ghost() const;
    qreal _contentWidth() const;

    QString _label;
    bool _disabled = false;
    int _variant = 1;
    QColor _color;
    bool _colorSet = false;
    QString _tooltip;
    bool _containsMouse = false;
    bool _pressed = false;
    Form _form;

    QPointer<AppState> _state;
    QMetaObject::Connection _accentConnection;
    KitIcon* _icon = nullptr;
    QQuickItem* _labelText = nullptr;
    KitSpinner* _spinner = nullptr;
    QQuickItem* _tooltipItem = nullptr;
};
