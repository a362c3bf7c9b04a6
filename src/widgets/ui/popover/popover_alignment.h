#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where a ZPopover's panel opens relative to its button. Only one placement
// is in use: under the button, right edges aligned.
//
// QML reads a type's lower-case names as properties, so the value is also a
// constant property of this singleton: `alignment: PopoverAlignment.bottomRight`.
class PopoverAlignment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int bottomRight READ bottomRight CONSTANT)

public:
    enum class Alignment { bottomRight };
    Q_ENUM(Alignment)

    using QObject::QObject;

    static constexpr int bottomRight() { return int(Alignment::bottomRight); }
};
