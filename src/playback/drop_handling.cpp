/*
 * Sorts dropped paths into folders and readable media files, then either queues them or hands them
 * to the library service to import. Folders are expanded through the library's scan before
 * queueing. Context supplies the library, the current path and the play step, so the same steps
 * can run on the registry's services or on others.
 */
#include "playback/drop_handling.h"

#include "library/library_service.h"
#include "playback/playback_controller.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QFileInfo>
#include <QPointer>

DropHandling::Classified DropHandling::classifyDrop(const QStringList& paths) {
    Classified out;
    for (const QString& path : paths) {
        // Folders are decided first, so a directory is never treated as a file.
        if (QFileInfo(path).isDir())
            out.folders.append(path);
        else if (MediaFiles::isReadableMediaFile(path))
            out.files.append(path);
    }
    return out;
}

QCoro::Task<> DropHandling::dropToQueue(Context context, QStringList paths) {
    const Classified drop = classifyDrop(paths);
    QPointer<LibraryService> library(context.library);
    QStringList queued = drop.files;
    for (const QString& folder : drop.folders) {
        QStringList inside = co_await library->scanMediaFiles(folder);
        // If the library service is destroyed during a scan, nothing is queued, not even the files
        // found so far.
        if (!library)
            co_return;
        queued += inside;
    }
    if (queued.isEmpty())
        co_return;
    co_await library->addAdHocToQueue(queued);
    // The first queued path is played only when nothing is current.
    if (!context.currentPath())
        co_await context.play(queued.first());
}

QCoro::Task<> DropHandling::dropToLibrary(Context context, QStringList paths) {
    const Classified drop = classifyDrop(paths);
    // A drop with no folders and no media files does not call the library.
    if (!drop.files.isEmpty() || !drop.folders.isEmpty())
        co_await context.library->importDropped(drop.files, drop.folders);
}

QCoro::Task<> DropHandling::dropTracksOnQueue(Context context, QStringList paths) {
    co_await context.library->addAllToQueue(paths);
    if (!context.currentPath() && !paths.isEmpty())
        co_await context.play(paths.first());
}

DropHandling::Context DropHandling::appContext() {
    Context c;
    c.library = ServiceRegistry::get<LibraryService>();
    // The playback controller is looked up each time these functions are called, not when the
    // context is built.
    c.currentPath = [] { return ServiceRegistry::get<PlaybackController>()->currentPath(); };
    c.play = [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); };
    return c;
}
