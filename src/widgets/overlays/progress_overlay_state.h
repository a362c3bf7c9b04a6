#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What one progress card shows for a library run's progress value: nothing
// while the value is absent or its total is below `minTotal`, nothing after
// the user cancelled the run from the card (until the value has been absent
// or below the minimum again), else the card with its count, bar and name.
//
// Whether the card shows follows each value at once; its texts follow at
// most once per `textIntervalMs`, as a run may publish thousands of values
// a second.
class ProgressOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // An ImportProgress, or null while the run is idle.
    Q_PROPERTY(QVariant progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(int minTotal READ minTotal WRITE setMinTotal NOTIFY minTotalChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY shownChanged)
    // "3 of 12 files"
    Q_PROPERTY(QString countText READ countText NOTIFY textsChanged)
    // done / total in 0..1, or -1 while the total is 0 (the bar runs without a value).
    Q_PROPERTY(double fraction READ fraction NOTIFY textsChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY textsChanged)
    Q_PROPERTY(bool hasCurrentName READ hasCurrentName NOTIFY textsChanged)
public:
    static constexpr int textIntervalMs = 16;

    explicit ProgressOverlayState(QObject* parent = nullptr);

    QVariant progress() const { return _progress; }
    void setProgress(const QVariant& progress);
    int minTotal() const { return _minTotal; }
    void setMinTotal(int minTotal);
    bool shown() const { return _shown; }
    bool dismissed() const { return _dismissed; }
    QString countText() const { return _countText; }
    double fraction() const { return _fraction; }
    QString currentName() const { return _currentName; }
    bool hasCurrentName() const { return _hasCurrentName; }

    // The user cancelled the run from the card: hide it until the run ends.
    Q_INVOKABLE void dismiss();
    // Applies a pending text change now (tests, and the first value shown).
    Q_INVOKABLE void flushTexts();

signals:
    void progressChanged();
    void minTotalChanged();
    void shownChanged();
    void textsChanged();

private:
    void _evaluate();
    bool _setShown(bool shown);

    QVariant _progress;
    int _minTotal = 1;
    bool _shown = false;
    bool _dismissed = false;
    bool _textsPending = false;
    QString _countText;
    double _fraction = -1;
    QString _currentName;
    bool _hasCurrentName = false;
    QTimer _textTimer;
};
