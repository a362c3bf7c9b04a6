#pragma once

#include "player/audio_feeds.h"
#include "widgets/ui/spectrum/color_mesh.h"

#include <QColor>
#include <QQuickItem>

// The overview waveform under a fixed playhead: played part (left of the
// middle) dimmer than what is still to come. A pure function of its four
// inputs; it repaints when one of them changes (the summary by identity).
class WaveformPainterItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WaveformSummary summary READ summary WRITE setSummary NOTIFY summaryChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double pxPerBucket READ pxPerBucket WRITE setPxPerBucket NOTIFY pxPerBucketChanged)
public:
    explicit WaveformPainterItem(QQuickItem* parent = nullptr);

    WaveformSummary summary() const { return _summary; }
    void setSummary(const WaveformSummary& s);
    double progress() const { return _progress; }
    void setProgress(double p);
    QColor color() const { return _color; }
    void setColor(const QColor& c);
    double pxPerBucket() const { return _pxPerBucket; }
    void setPxPerBucket(double b);

    // The whole picture of a W x H strip (public for the benchmark).
    static void build(ColorMesh& mesh, const WaveformData* data, double progress, const QColor& c, double b, double w,
                      double h);

signals:
    void summaryChanged();
    void progressChanged();
    void colorChanged();
    void pxPerBucketChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void _repaint();

    WaveformSummary _summary;
    double _progress = 0;
    QColor _color = Qt::white;
    double _pxPerBucket = 1;
    ColorMesh _mesh;
};
