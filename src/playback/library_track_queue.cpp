/*
 * Forwards each call to the library service while it exists; once it is gone, queries answer empty
 * and play counts are dropped.
 */
#include "playback/library_track_queue.h"

#include "utils/async.h"
#include "library/library_service.h"

QList<Track> LibraryTrackQueue::queue() const { return _library ? _library->queue() : QList<Track>{}; }

std::optional<Track> LibraryTrackQueue::trackForPath(const QString& path) const {
    return _library ? _library->trackForPath(path) : std::nullopt;
}

void LibraryTrackQueue::incrementPlayCount(const QString& path) {
    // Not awaited: playback goes on while the count updates.
    if (_library)
        fireAndForget(_library->incrementPlayCount(path), QStringLiteral("LibraryService.incrementPlayCount"));
}
