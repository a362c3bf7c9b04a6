#pragma once

#include "widgets/ui/ticker/ticker_timeline.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// Drives a ZTickerText: takes the text, its measured width, the width the
// control has and whether it is shown; keeps the start wait on a timer and the
// run in a TickerTimeline advanced by the display's frames; publishes the form
// and the offset of the scrolling row.
class TickerMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(Form form READ form NOTIFY formChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(qreal distance READ distance NOTIFY distanceChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY durationMsChanged)
    Q_PROPERTY(qreal gap READ gap CONSTANT)

public:
    enum Form { Plain, Ellipsis, Marquee };
    Q_ENUM(Form)

    explicit TickerMotion(QObject* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    qreal textWidth() const { return _timeline.textWidth(); }
    void setTextWidth(qreal width);
    qreal availableWidth() const { return _availableWidth; }
    void setAvailableWidth(qreal width);
    bool shown() const { return _shown; }
    void setShown(bool shown);

    Form form() const;
    // Whether frames should advance the run: started, overflowing and shown.
    bool animating() const { return _shown && _timeline.running(); }
    qreal offset() const { return _timeline.offset(); }
    qreal distance() const { return _timeline.distance(); }
    int durationMs() const { return _timeline.durationMs(); }
    static qreal gap() { return TickerTimeline::gap; }

    // One display frame of ms.
    Q_INVOKABLE void advance(qreal ms);

signals:
    void textChanged();
    void textWidthChanged();
    void availableWidthChanged();
    void shownChanged();
    void formChanged();
    void animatingChanged();
    void offsetChanged();
    void distanceChanged();
    void durationMsChanged();

private:
    struct Snapshot {
        Form form;
        bool animating;
        qreal offset;
        qreal distance;
        int durationMs;
    };
    Snapshot snapshot() const;
    void publish(const Snapshot& before);
    // Configuration runs after the current event-loop turn, so that a text
    // and its new width arriving one after the other configure once.
    void scheduleConfiguration();
    void configureNow();

    TickerTimeline _timeline;
    QString _text;
    qreal _availableWidth = 0;
    bool _shown = false;
    bool _configurationPending = false;
    QTimer _startWait;
};
