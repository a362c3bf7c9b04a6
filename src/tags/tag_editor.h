#pragma once

#include "tags/tag_file_kind.h"
#include "tags/tag_write_request.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Changes the edited fields, and the cover when it is to change, of one audio
// file in place, through the tag reader's own writer: each field goes into
// the tags the file already has, under the name the file already uses, and
// every other tag, frame, atom, chunk, picture and the audio stay as they
// were. A field no tag of the file can hold goes into a new ID3v2 chunk
// (WAV). Pictures: `artworkPresent` with bytes replaces the cover (the
// picture the reader shows) or adds one; without bytes it removes them all.
class TagEditor {
public:
    // Throws std::runtime_error when the file cannot be read as `type` or
    // the changed tags cannot be saved.
    static void apply(const QString& path, TagFileKind::Type type, const TagMap& tags,
                      const std::optional<QByteArray>& artwork, bool artworkPresent);
};
