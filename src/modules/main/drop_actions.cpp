/*
 * Forwards the drop zones' actions to DropHandling's steps without awaiting them, on whatever
 * context() returns at that moment.
 */
#include "modules/main/drop_actions.h"

#include "utils/async.h"

QStringList DropActions::localPaths(const QList<QUrl>& urls) {
    // URLs that are not local files are skipped without error.
    QStringList out;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            out.append(url.toLocalFile());
    return out;
}

void DropActions::queueFiles(const QStringList& paths) {
    fireAndForget(DropHandling::dropToQueue(context(), paths), QStringLiteral("dropToQueue"));
}

void DropActions::importFiles(const QStringList& paths) {
    fireAndForget(DropHandling::dropToLibrary(context(), paths), QStringLiteral("dropToLibrary"));
}

void DropActions::queueTracks(const QStringList& paths) {
    fireAndForget(DropHandling::dropTracksOnQueue(context(), paths), QStringLiteral("dropTracksOnQueue"));
}
