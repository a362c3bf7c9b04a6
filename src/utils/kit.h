#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Colour helpers shared by the kit controls and the C++ painters. Every kit
// colour is a base colour with its alpha replaced, so the accent animation
// only ever moves one colour through the whole UI.
class Kit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The colour with its alpha replaced by n (0..255, clamped); the red,
    // green and blue stay exactly as given.
    Q_INVOKABLE static QColor alpha(const QColor& color, int n);
};
