#pragma once

#include <QString>

#include <memory>

namespace TagLib {
class File;
}

// Which of the tag reader's file types a file is, so that a copy of it can
// be opened as the same type whatever its name says.
class TagFileKind {
public:
    enum class Type { none, mpeg, flac, vorbis, opus, oggFlac, speex, mp4, asf, wav, aiff };

    // The type the reader picks for `file` (none for a type the editor does
    // not handle).
    static Type of(TagLib::File* file);
    // Opens `path` as `type`; null for `none`. The file may be invalid.
    static std::unique_ptr<TagLib::File> open(Type type, const QString& path, bool readProperties);
};
