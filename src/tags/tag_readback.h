#pragma once

#include "tags/tag_write_request.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the tag reader finds in a written file, to confirm that a rewrite
// really holds what was asked for, and the picture handling of the Ogg
// formats, whose pictures FFmpeg cannot write.
class TagReadback {
public:
    // The fields of `tags` that the file at `path` does not hold with the
    // asked value (a cleared field must read as empty). Throws
    // std::runtime_error when the file cannot be read as its format.
    static QStringList fieldsNotKept(const QString& path, const QString& extension, const TagMap& tags);

    // Number of embedded pictures; nullopt when the reader has no picture
    // support for the format. Throws like fieldsNotKept.
    static std::optional<int> pictureCount(const QString& path, const QString& extension);

    // Ogg Vorbis and Opus: the pictures stored in the comment header
    // (METADATA_BLOCK_PICTURE), as raw picture blocks, and their replacement.
    static QList<QByteArray> oggPictures(const QString& path);
    static void setOggPictures(const QString& path, const QList<QByteArray>& pictureBlocks);
    // A front-cover picture block for image bytes (JPEG or PNG by content).
    static QByteArray oggPictureBlock(const QByteArray& image);

    // True when the tag reader can read the format at all.
    static bool hasReader(const QString& extension);
};
