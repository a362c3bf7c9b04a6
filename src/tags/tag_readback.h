#pragma once

#include "tags/tag_write_request.h"
#include "tags/track_tags.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What an edited file must read back as: the asked fields as the library's
// import will read them, and the names under which FFmpeg reports the
// fields an edit may change (every other name must read as before).
class TagReadback {
public:
    // The fields of `tags` that `read` does not hold with the asked value
    // (a cleared field must read as absent), and "cover" when a new cover
    // was asked for and another one is read.
    static QStringList fieldsNotKept(const TrackTags& read, const TagMap& tags,
                                     const std::optional<QByteArray>& newCover);
    // FFmpeg's names (lower case) for the edited fields, in every format.
    static QSet<QString> ffmpegKeysOf(const TagMap& tags);
};
