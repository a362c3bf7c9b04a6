#pragma once

#include "state/enums.h"
#include "widgets/ui/spectrum/analyzer_state.h"
#include "widgets/ui/spectrum/color_mesh.h"
#include "widgets/ui/spectrum/visualizer_item.h"

#include <QColor>
#include <QImage>

// The live spectrum analyzer in seven looks, drawn as scene-graph geometry.
// A click (only when interactive) cycles the look and reports it through
// typeChosen; a non-interactive analyzer lets the pointer through.
class SpectrumAnalyzerItem : public VisualizerItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY barCountChanged)
    Q_PROPERTY(double decay READ decay WRITE setDecay NOTIFY decayChanged)
    Q_PROPERTY(double smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)
    Q_PROPERTY(bool dawMode READ dawMode WRITE setDawMode NOTIFY dawModeChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(Sonavell::SpectrumType type READ type WRITE setType NOTIFY typeChanged)
    // Interactive and shown: an analyzer faded out (the info bar's while
    // nothing plays) takes no click and shows no tooltip.
    Q_PROPERTY(bool takesPointer READ takesPointer NOTIFY takesPointerChanged)
public:
    explicit SpectrumAnalyzerItem(QQuickItem* parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor& c);
    int barCount() const { return _barCount; }
    void setBarCount(int n);
    double decay() const { return _decay; }
    void setDecay(double d);
    double smoothing() const { return _smoothing; }
    void setSmoothing(double s);
    bool dawMode() const { return _dawMode; }
    void setDawMode(bool on);
    bool interactive() const { return _interactive; }
    void setInteractive(bool on);
    bool takesPointer() const { return _takesPointer; }
    Sonavell::SpectrumType type() const { return _state.type(); }
    void setType(Sonavell::SpectrumType type);

    // The click: the next look in declaration order, wrapping around.
    Q_INVOKABLE void cycle();

    const AnalyzerState& state() const { return _state; }
    AnalyzerState& stateForTest() { return _state; }

signals:
    void colorChanged();
    void barCountChanged();
    void decayChanged();
    void smoothingChanged();
    void dawModeChanged();
    void interactiveChanged();
    void takesPointerChanged();
    void typeChanged();
    void typeChosen(Sonavell::SpectrumType type);

protected:
    bool wantsSpectrum() const override { return true; }
    void onSpectrum(const SpectrumFrame& frame) override;
    void onPcm(const PcmBlock& block) override;
    bool stepFrame() override { return _state.step(); }
    bool settled() const override { return _state.settled(); }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _changed();
    void _updatePointer();

    AnalyzerState _state;
    QColor _color = QColor(255, 255, 255, 180);
    int _barCount = 128;
    double _decay = 0.02;
    double _smoothing = 0.0;
    bool _dawMode = false;
    bool _interactive = false;
    bool _takesPointer = false;
    ColorMesh _mesh;
};
