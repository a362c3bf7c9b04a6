#pragma once

#include "tags/tag_file_kind.h"
#include "tags/track_tags.h"

#include <QString>

#include <optional>

// Reads the tags of one file. Pure: touches nothing but the file, safe to call
// from any thread. Empty when neither the tag reader nor FFmpeg can make
// sense of the file or either finds no audio in it.
std::optional<TrackTags> parseTrackMeta(const QString& path);
// The same read of a file opened as `type`, whatever its name says (a copy
// of a file under a name of its own).
std::optional<TrackTags> parseTrackMeta(const QString& path, TagFileKind::Type type);
