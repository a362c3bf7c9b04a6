#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The sizes of the kit's buttons, in declaration order: each fixes the box
// height, the icon size and the label size; ghost also drops the frame. The
// measures themselves live with the buttons (button_frame.cpp).
//
// QML reads a type's lower-case names as properties, never as enum values,
// so the values are also constant properties of this singleton:
// `variant: ButtonVariant.compact`.
class ButtonVariant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int compact READ compact CONSTANT)
    Q_PROPERTY(int defaultVariant READ defaultVariant CONSTANT)
    Q_PROPERTY(int medium READ medium CONSTANT)
    Q_PROPERTY(int large READ large CONSTANT)
    Q_PROPERTY(int ghost READ ghost CONSTANT)

public:
    enum class Variant { compact, defaultVariant, medium, large, ghost };
    Q_ENUM(Variant)

    using QObject::QObject;

    static constexpr int compact() { return int(Variant::compact); }
    static constexpr int defaultVariant() { return int(Variant::defaultVariant); }
    static constexpr int medium() { return int(Variant::medium); }
    static constexpr int large() { return int(Variant::large); }
    static constexpr int ghost() { return int(Variant::ghost); }
};
