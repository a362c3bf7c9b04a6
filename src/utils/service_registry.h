#pragma once

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <typeindex>

// One app-wide instance per service type, created on first use. QML reaches the
// same instance through forQml() below; tests install their
// own instances (or reset the registry) so nothing leaks between cases.
class ServiceRegistry {
public:
    template <class T> static T* get() {
        QObject*& slot = slotFor(typeid(T));
        if (!slot) {
            slot = makeDefault<T>();
            adopt(slot);
        }
        return static_cast<T*>(slot);
    }

    // Installs an instance made elsewhere (tests, or a service built with
    // dependencies). The registry takes ownership.
    template <class T> static void set(T* instance) {
        QObject*& slot = slotFor(typeid(T));
        if (slot && slot != instance)
            destroy(slot);
        slot = instance;
        if (instance)
            adopt(instance);
    }

    template <class T> static T* forQml();

    template <class T> static bool has() { return slotFor(typeid(T)) != nullptr; }

    // Destroys every instance, newest first.
    static void reset();

private:
    template <class T> static QObject* makeDefault() {
        if constexpr (requires { T::makeDefault(); })
            return T::makeDefault();
        else
            return new T();
    }
    static QObject*& slotFor(std::type_index type);
    static void adopt(QObject* object);
    static void destroy(QObject* object);
};

// What a service's QML singleton registration returns: the registry's
// instance, owned by C++ so the engine never deletes it. A service registers
// through a small foreign struct (QML_FOREIGN + QML_SINGLETON + a static
// create() calling this), not with QML_SINGLETON on the class itself: Qt
// constructs a default-constructible singleton class with `new T` and
// ignores its create(), which would give QML a second, unwired instance.
template <class T> T* ServiceRegistry::forQml() {
    T* instance = get<T>();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
