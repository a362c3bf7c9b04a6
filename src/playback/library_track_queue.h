/*
 * Declares the adapter through which the playback engine reads its queue and tracks from the
 * library service, which it does not own.
 */
#pragma once

#include "playback/track_queue.h"

#include <QPointer>

#include "library/library_service.h"

// The library service seen as the engine's track queue.
class LibraryTrackQueue : public TrackQueue {
public:
    explicit LibraryTrackQueue(LibraryService* library) : _library(library) {}
    QList<Track> queue() const override;
    std::optional<Track> trackForPath(const QString& path) const override;
    void incrementPlayCount(const QString& path) override;
    LibraryService* library() const { return _library; }

private:
    // Becomes null when the service is destroyed.
    QPointer<LibraryService> _library;
};
