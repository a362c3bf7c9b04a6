#pragma once

#include "utils/service_registry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LibraryService;

// What files dropped from the desktop, and tracks dragged inside the window,
// turn into: queue entries (the content area and the queue panel) or library
// imports (the library's zones). The QML drop zones call the invokables; the
// coroutines are the same steps for tests.
class DropActions : public QObject {
    Q_OBJECT
public:
    struct Classified {
        QStringList folders;
        QStringList files; // supported media files
    };
    // The services a drop uses; the app-wide ones unless a test sets them.
    struct Context {
        LibraryService* library = nullptr;
        std::function<std::optional<QString>()> currentPath;
        std::function<QCoro::Task<>(QString)> play;
    };

    explicit DropActions(QObject* parent = nullptr) : QObject(parent) {}

    // Directories by the file system, then media files by extension (letter
    // case ignored); everything else is left out. Input order is kept.
    static Classified classifyDrop(const QStringList& paths);

    // The files, then each folder's media files in scan order, appended to
    // the queue; the first plays when nothing is current.
    static QCoro::Task<> dropToQueue(Context context, QStringList paths);
    // A flat import of the files, then a folder import of the folders.
    static QCoro::Task<> dropToLibrary(Context context, QStringList paths);
    // Tracks dragged onto the queue: appended (queued ones skipped); the
    // first plays when nothing is current.
    static QCoro::Task<> dropTracksOnQueue(Context context, QStringList paths);

    // The app-wide services, unless setContext gave others.
    Context context() const { return _context ? *_context : appContext(); }
    void setContext(std::optional<Context> context) { _context = std::move(context); }
    static Context appContext();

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
