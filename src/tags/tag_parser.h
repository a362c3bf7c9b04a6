#pragma once

#include "tags/track_tags.h"

#include <QString>

#include <optional>

// Reads the tags of one file. Pure: touches nothing but the file, safe to call
// from any thread. Empty when the reader cannot make sense of the file at all
// or finds no audio in it.
std::optional<TrackTags> parseTrackMeta(const QString& path);
