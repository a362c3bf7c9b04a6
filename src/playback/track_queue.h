#pragma once

#include "library/track.h"

#include <QList>
#include <QString>

#include <optional>

class LibraryService;

// What the playback engine and controller need of the library: the play queue,
// track lookup and play counting. LibraryService provides it in the app
// (through forLibrary); tests give a fixed queue.
class TrackQueue {
public:
    virtual ~TrackQueue() = default;
    virtual QList<Track> queue() const = 0;
    virtual std::optional<Track> trackForPath(const QString& path) const = 0;
    // Started, not awaited.
    virtual void incrementPlayCount(const QString& path) = 0;
};
