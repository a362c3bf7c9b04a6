#pragma once

#include "tags/tag_write_request.h"

#include <QByteArray>

#include <optional>

#include <taglib/id3v2.h>

namespace TagLib::ID3v2 {
class Tag;
}

// The edits of one ID3v2 tag (MP3, WAV, AIFF and the rare one in a FLAC
// file): the frames of the edited fields, and the cover.
class Id3v2Editor {
public:
    static void setFields(TagLib::ID3v2::Tag* tag, const TagMap& tags);
    // Bytes replace the cover or add one; none removes every picture.
    static void setCover(TagLib::ID3v2::Tag* tag, const std::optional<QByteArray>& artwork);
    // The version to save the tag in: the one it was read in (2.2, which
    // cannot be written, becomes 2.3), 2.4 for a new tag.
    static TagLib::ID3v2::Version versionOf(TagLib::ID3v2::Tag* tag, bool onDisk);
};
