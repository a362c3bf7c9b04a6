#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The state of one long library run. A progress value is present exactly
// while its run goes on; every publication is a new value.
struct ImportProgress {
    Q_GADGET
    QML_VALUE_TYPE(importProgress)
    Q_PROPERTY(int done MEMBER done CONSTANT)
    Q_PROPERTY(int total MEMBER total CONSTANT)
    Q_PROPERTY(QString currentName READ currentNameText CONSTANT)
    Q_PROPERTY(bool hasCurrentName READ hasCurrentName CONSTANT)
public:
    int done = 0;
    int total = 0;
    std::optional<QString> currentName;

    QString currentNameText() const { return currentName.value_or(QString()); }
    bool hasCurrentName() const { return currentName.has_value(); }
};
