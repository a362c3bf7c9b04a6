#pragma once

#include "state/enums.h"

#include <QString>

#include <functional>
#include <optional>

// Which queue entry playback moves to, by repeat mode. Pure: the callers own
// the queue and the current entry; `current` is the playing entry's index, or
// std::nullopt when it is not in the queue (or nothing plays).
namespace QueueOrder {

struct Step {
    enum class Kind { none, replay, entry };
    Kind kind = Kind::none;
    int index = -1; // entry only

    static Step none() { return {}; }
    static Step replay() { return {Kind::replay, -1}; }
    static Step entry(int i) { return {Kind::entry, i}; }
    bool operator==(const Step&) const = default;
};

// The user's "next": repeat one replays, the last entry wraps under repeat
// all, and an entry outside the queue has no next.
Step next(int count, std::optional<int> current, Sonavell::RepeatMode repeat);
// Where the end of the current entry leads (its natural end, a crossfade):
// like next, except that an entry outside the queue wraps to the first under
// repeat all, so a removed track still hands over to the queue. With
// `isVideoAt`, a step onto a video entry is none: audio cannot fade into one.
Step afterEnd(int count, std::optional<int> current, Sonavell::RepeatMode repeat,
              const std::function<bool(int)>& isVideoAt = {});
// The user's "previous": repeat one does not hold it; the first entry (or one
// outside the queue) wraps to the last under repeat all.
Step previous(int count, std::optional<int> current, Sonavell::RepeatMode repeat);

// The index of the first entry whose `path` is `path`.
template <class Entries>
std::optional<int> indexOf(const Entries& entries, const std::optional<QString>& path) {
    if (!path)
        return std::nullopt;
    for (int i = 0; i < int(entries.size()); ++i)
        if (entries[i].path == *path)
            return i;
    return std::nullopt;
}

} // namespace QueueOrder
