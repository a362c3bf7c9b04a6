#pragma once

#include "widgets/ui/spectrum/color_mesh.h"
#include "widgets/ui/spectrum/meter_state.h"
#include "widgets/ui/spectrum/visualizer_item.h"

#include <QColor>
#include <QVariant>

// Two vertical level bars (left, right) with falling peak lines. Without a
// fixed width the user sizes it (18, 36 or 72 px, stored) with a click and
// switches its stored DAW look with a right click.
class StereoMeterItem : public VisualizerItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Below 0 (the default): the user sizes the meter.
    Q_PROPERTY(double fixedWidth READ fixedWidth WRITE setFixedWidth NOTIFY fixedWidthChanged)
    // undefined: the stored look.
    Q_PROPERTY(QVariant dawMode READ dawMode WRITE setDawMode NOTIFY dawModeChanged)
    Q_PROPERTY(bool effectiveDawMode READ effectiveDawMode NOTIFY effectiveDawModeChanged)
    Q_PROPERTY(int sizeIndex READ sizeIndex NOTIFY sizeIndexChanged)
    Q_PROPERTY(double meterWidth READ meterWidth NOTIFY meterWidthChanged)
    Q_PROPERTY(bool userSized READ userSized NOTIFY fixedWidthChanged)
public:
    explicit StereoMeterItem(QQuickItem* parent = nullptr);

    // The width of a stored size index; 36 px for one outside 0..2.
    static double widthForIndex(int index);

    QColor color() const { return _color; }
    void setColor(const QColor& c);
    double fixedWidth() const { return _fixedWidth; }
    void setFixedWidth(double w);
    QVariant dawMode() const { return _dawMode; }
    void setDawMode(const QVariant& mode);
    bool effectiveDawMode() const;
    int sizeIndex() const { return _sizeIndex; }
    double meterWidth() const { return userSized() ? widthForIndex(_sizeIndex) : _fixedWidth; }
    bool userSized() const { return _fixedWidth < 0; }
    bool storedDawMode() const { return _storedDaw; }

    // Primary click: next size, saved. Secondary: flips the stored look.
    Q_INVOKABLE void cycleSize();
    Q_INVOKABLE void flipStoredMode();

    const MeterState& state() const { return _state; }

signals:
    void colorChanged();
    void fixedWidthChanged();
    void dawModeChanged();
    void effectiveDawModeChanged();
    void sizeIndexChanged();
    void meterWidthChanged();

protected:
    void componentComplete() override;
    void onPcm(const PcmBlock& block) override;
    // Advances the levels; true only when a drawn edge moved visibly.
    bool stepFrame() override;
    bool settled() const override { return _state.settled(); }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

public:
    // The drawn edges in device pixels: each bar's top and peak line, and
    // whether each is drawn at all.
    struct Picture {
        double edges[4] = {-1, -1, -1, -1};
        bool differsFrom(const Picture& other) const;
    };
    // An edge that moved less than this (in device pixels) changes the
    // anti-aliased edge pixel by a few of its 255 levels at most: nothing
    // a new frame would show.
    static constexpr double visibleStep = 1.0 / 32;
    static Picture pictureOf(const MeterState& state, double heightPx);

private:
    MeterState _state;
    Picture _painted;
    QColor _color = Qt::white;
    double _fixedWidth = -1;
    QVariant _dawMode;
    bool _storedDaw = false;
    int _sizeIndex = 1;
    ColorMesh _mesh;
};
