#pragma once

#include "utils/service_registry.h"

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

class QQmlComponent;
class QQuickItem;

// The stack of modal dialogs of the content area. A DialogLayer (below the
// title bar, under the overlays) gives it the place to show them; openers on
// any screen call open() and get the dialog, which ends through close().
//
// Each dialog sits centred on its own barrier (black at alpha 150 unless the
// dialog's `barrierColor` says otherwise). Escape and a click on the barrier
// dismiss the top dialog unless its `busy` is true. The focus moves into a
// dialog on open and back to where it was on close. A result reaches the
// opener's callback only while the opener still exists.
class DialogHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QQuickItem* top READ top NOTIFY topChanged)
    Q_PROPERTY(QColor defaultBarrier READ defaultBarrier CONSTANT)

public:
    using ResultHandler = std::function<void(const QVariant& result)>;

    static QColor defaultBarrier() { return QColor(0, 0, 0, 150); }

    ~DialogHost() override;

    // How many dialogs are open (window-wide key handlers stand aside while
    // it is not 0), and the one on top.
    int depth() const { return int(_stack.size()); }
    QQuickItem* top() const;

    // The layer showing the dialogs; a newer one replaces the older, and the
    // dialogs of a layer go with it.
    Q_INVOKABLE void attachLayer(QQuickItem* layer);
    Q_INVOKABLE void detachLayer(QQuickItem* layer);

    // Creates component with the given initial properties on a new barrier
    // over the open dialogs and gives it the focus. onResult (a function of
    // the result) runs on close, only while opener exists when one is given.
    // Null when no layer is attached or the component fails.
    Q_INVOKABLE QQuickItem* open(QQmlComponent* component, const QVariantMap& properties = {},
                                 QObject* opener = nullptr, const QJSValue& onResult = QJSValue());
    QQuickItem* open(QQmlComponent* component, const QVariantMap& properties, QObject* opener,
                     ResultHandler onResult);

    // Closes the dialog that is or contains item, whatever its place in the
    // stack, and hands result to its opener. Busy does not hold this back:
    // the dialog itself decides when it is done.
    Q_INVOKABLE void close(QQuickItem* item, const QVariant& result = QVariant());

    // Escape and barrier clicks: closes the top dialog with no result unless
    // it is busy. True when it closed one.
    Q_INVOKABLE bool dismissTop();

signals:
    void depthChanged();
    void topChanged();

private:
    struct Entry {
        QPointer<QQuickItem> barrier;
        QPointer<QQuickItem> dialog;
        QPointer<QQuickItem> focusBefore;
        QPointer<QObject> opener;
        bool hasOpener = false;
        ResultHandler onResult;
    };

    int indexOf(QQuickItem* item) const;
    void finish(int index, const QVariant& result, bool deliver);
    void dropAll();

    QPointer<QQuickItem> _layer;
    std::vector<Entry> _stack;
};

// QML's DialogHost is the registry's instance (see ServiceRegistry::forQml).
struct DialogHostForQml {
    Q_GADGET
    QML_FOREIGN(DialogHost)
    QML_NAMED_ELEMENT(DialogHost)
    QML_SINGLETON
public:
    static DialogHost* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<DialogHost>(); }
};
