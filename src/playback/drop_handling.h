#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class LibraryService;

// What files dropped from the desktop, and tracks dragged inside the window,
// turn into: queue entries or library imports. The main window's drop zones
// use these steps, and so does the desktop shell for a drop that lands on no
// zone, which is why they live below both.
class DropHandling {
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

    // Directories by the file system, then media files by extension (letter
    // case ignored); everything else, a FIFO or a device with a media name
    // too, is left out. Input order is kept.
    static Classified classifyDrop(const QStringList& paths);

    // The files, then each folder's media files in scan order, appended to
    // the queue; the first plays when nothing is current.
    static QCoro::Task<> dropToQueue(Context context, QStringList paths);
    // A flat import of the files, then a folder import of the folders.
    static QCoro::Task<> dropToLibrary(Context context, QStringList paths);
    // Tracks dragged onto the queue: appended (queued ones skipped); the
    // first plays when nothing is current.
    static QCoro::Task<> dropTracksOnQueue(Context context, QStringList paths);

    // The registry's library service and playback controller.
    static Context appContext();
};
