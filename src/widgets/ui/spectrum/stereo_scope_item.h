#pragma once

#include "widgets/ui/spectrum/color_mesh.h"
#include "widgets/ui/spectrum/dot_canvas.h"
#include "widgets/ui/spectrum/scope_state.h"
#include "widgets/ui/spectrum/visualizer_item.h"

#include <QColor>
#include <QSizeF>

// The goniometer: a cloud of the latest mid/side points in a circular grid
// and a phase-correlation bar below it. The grid geometry is rebuilt only
// when the size or the colour changes; the cloud is a small texture stamped
// afresh each frame it moves.
class StereoScopeItem : public VisualizerItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit StereoScopeItem(QQuickItem* parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor& c);

    const ScopeState& state() const { return _state; }
    int gridBuilds() const { return _gridBuilds; }
    // How many times the cloud's picture was stamped.
    int cloudStamps() const { return _cloudStamps; }

signals:
    void colorChanged();

protected:
    void onPcm(const PcmBlock& block) override;
    void onPlaybackChanged() override;
    // Advances the cloud; true when the points changed or the correlation
    // bar's end moved visibly.
    bool stepFrame() override;
    bool settled() const override { return _state.settled(); }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    ScopeState _state;
    QColor _color = Qt::white;
    ColorMesh _grid;
    DotCanvas _cloud;
    // The cloud's points or colour changed since its picture was stamped.
    bool _cloudStale = true;
    qreal _cloudDpr = 0;
    int _cloudStamps = 0;
    ColorMesh _bar;
    QSizeF _gridSize;
    QColor _gridColor;
    // The correlation as last drawn.
    double _paintedCorrelation = 0;
    int _gridBuilds = 0;
};
