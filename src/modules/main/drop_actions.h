#pragma once

#include "playback/drop_handling.h"
#include "utils/service_registry.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The drop zones' entry points: the QML zones call the invokables, which
// start the steps of DropHandling on the app-wide services, or on the ones a
// test gave through setContext.
class DropActions : public QObject {
    Q_OBJECT
public:
    using Context = DropHandling::Context;

    explicit DropActions(QObject* parent = nullptr) : QObject(parent) {}

    // The app-wide services, unless setContext gave others.
    Context context() const { return _context ? *_context : DropHandling::appContext(); }
    void setContext(std::optional<Context> context) { _context = std::move(context); }

    // The local files and folders among dropped URLs, in order.
    Q_INVOKABLE static QStringList localPaths(const QList<QUrl>& urls);

    Q_INVOKABLE void queueFiles(const QStringList& paths);
    Q_INVOKABLE void importFiles(const QStringList& paths);
    Q_INVOKABLE void queueTracks(const QStringList& paths);

private:
    std::optional<Context> _context;
};

// QML's DropActions is the registry's instance (see ServiceRegistry::forQml).
struct DropActionsForQml {
    Q_GADGET
    QML_FOREIGN(DropActions)
    QML_NAMED_ELEMENT(DropActions)
    QML_SINGLETON
public:
    static DropActions* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<DropActions>(); }
};
