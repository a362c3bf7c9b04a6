#pragma once

#include "modules/main/library/library_rows.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppState;
class LibraryService;

// What the library table's rows, keys and menus ask for, carried out on the
// library and the players. Row lists are read from the rows in C++ (the
// display order after search and sort), never handed over from QML.
//
// Favourite toggles and removals requested within one event-loop turn (the
// table sends one request per key) are written as one batch.
class LibraryActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LibraryRows* rows READ rows WRITE setRows NOTIFY rowsChanged)

public:
    // The services the actions use; the app-wide ones unless a test sets them.
    struct Context {
        LibraryService* library = nullptr;
        AppState* app = nullptr;
        std::function<std::optional<QString>()> currentPath;
        std::function<QCoro::Task<>(QString)> play;
        // Stops whichever engine plays this path (audio or video); nothing
        // when neither does.
        std::function<QCoro::Task<>(QString)> stopIfPlaying;
    };

    explicit LibraryActions(QObject* parent = nullptr) : QObject(parent) {}

    Context context() const { return _context ? *_context : appContext(); }
    void setContext(std::optional<Context> context) { _context = std::move(context); }
    static Context appContext();

    LibraryRows* rows() const { return _rows; }
    void setRows(LibraryRows* rows);

    // A row activated (double click, Enter, Play). In a playlist the queue
    // becomes the displayed rows in display order; elsewhere the track moves
    // to the head of the queue. Playback starts at once either way.
    Q_INVOKABLE void activate(const QString& key);
    QCoro::Task<> activateTask(QString key);
    // Appends the keys (queued ones skipped); when nothing is current, plays
    // the first of them in queue order.
    Q_INVOKABLE void addToQueue(const QStringList& keys);
    QCoro::Task<> addToQueueTask(QStringList keys);
    Q_INVOKABLE void playNext(const QStringList& keys);
    // Collected for this turn, then applied as one batch per direction.
    Q_INVOKABLE void toggleFavorite(const QString& key);
    // Collected for this turn; a playing track is stopped before the delete.
    Q_INVOKABLE void removeFromLibrary(const QString& key);
    QCoro::Task<> removeFromLibraryTask(QStringList keys);
    // Playlist: removes the members and narrows the selection; FAVORITES:
    // un-favourites them.
    Q_INVOKABLE void removeFromList(const QStringList& keys);
    QCoro::Task<> removeFromListTask(QStringList keys);
    // The complete new key order after a row drop.
    Q_INVOKABLE void reorder(const QStringList& order);
    // The local audio tracks among the keys (queue copy first, then the
    // library's), for the metadata editor; empty when none qualifies.
    Q_INVOKABLE QStringList editableTracks(const QStringList& keys) const;
    Q_INVOKABLE void analyzeBpm(const QStringList& keys);
    Q_INVOKABLE void analyzeKey(const QStringList& keys);
    Q_INVOKABLE void fetchArtwork(const QStringList& keys, bool replace);

signals:
    void rowsChanged();

private:
    void _flushFavorites();
    void _flushRemovals();

    QPointer<LibraryRows> _rows;
    std::optional<Context> _context;
    QStringList _pendingFavorites;
    QStringList _pendingRemovals;
};
