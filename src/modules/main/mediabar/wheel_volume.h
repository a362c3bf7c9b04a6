#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Turns mouse-wheel events into volume steps of 0.05. Qt reports a wheel
// turned away from the user (up) as a positive angleDelta.y; up raises the
// volume. A mouse notch is 120 units; touchpads send many small deltas, which
// add up here until they make a whole notch, so a swipe cannot ramp the volume
// with every tiny event. Turning the other way starts counting afresh.
class WheelVolume : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr int notchUnits = 120;
    static constexpr double volumeStep = 0.05;

    explicit WheelVolume(QObject* parent = nullptr);

    // The volume after one wheel event of vertical delta angleDeltaY (Qt's
    // sign: positive is up), clamped to 0..1. A zero delta, or one that does
    // not complete a notch yet, leaves the volume as it is. One event moves by
    // one step at most.
    Q_INVOKABLE double next(double volume, int angleDeltaY);

    // The video view's rule: only a downward turn lowers; a horizontal-only
    // scroll counts as up by its horizontal size, so it raises the volume,
    // one step per whole notch like the rest.
    Q_INVOKABLE double nextAnyDirection(double volume, int angleDeltaX, int angleDeltaY);

    // Forgets a partial notch (the pointer left, playback switched engine).
    Q_INVOKABLE void reset() { _pending = 0; }

private:
    int _pending = 0;
};
