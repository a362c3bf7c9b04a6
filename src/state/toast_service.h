#pragma once

#include "utils/service_registry.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

// Holds the toast text the overlay shows. show() passes through "no message"
// first, so the same text posted twice is seen twice.
class ToastService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant message READ messageVariant NOTIFY messageChanged)

public:
    static ToastService* instance() { return ServiceRegistry::get<ToastService>(); }

    std::optional<QString> message() const { return _message; }
    QVariant messageVariant() const { return _message ? QVariant(*_message) : QVariant(); }

    Q_INVOKABLE void show(const QString& text);

signals:
    void messageChanged();

private:
    std::optional<QString> _message;
};

// QML's ToastService is the registry's instance (see ServiceRegistry::forQml).
struct ToastServiceForQml {
    Q_GADGET
    QML_FOREIGN(ToastService)
    QML_NAMED_ELEMENT(ToastService)
    QML_SINGLETON
public:
    static ToastService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<ToastService>(); }
};
