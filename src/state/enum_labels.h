#pragma once

#include "state/enums.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The shared enumerations' display texts for QML, which cannot call the
// functions of a namespace: `EnumLabels.spectrumLabel(type)`.
class EnumLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The label of a SpectrumType value; empty for a value that is not one
    // (a stale setting, a caller's arithmetic), never a crash.
    Q_INVOKABLE static QString spectrumLabel(int type) {
        if (type < 0 || size_t(type) >= Sonavell::Enums::spectrumLabels.size())
            return {};
        return Sonavell::Enums::spectrumLabel(Sonavell::SpectrumType(type));
    }
};
