/*
 * Maps a TagLib file object to one of the handled format kinds by trying each concrete TagLib
 * class with dynamic_cast, and opens a path as a given kind by constructing that class directly.
 * Used together, a caller can take the kind from the tag reader's own pick on one file and reopen
 * another path, such as a copy under a different name, as the same class without any detection by
 * extension.
 */
#include "tags/tag_file_kind.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

using Type = TagFileKind::Type;

TagFileKind::Type TagFileKind::of(TagLib::File* file) {
    if (dynamic_cast<TagLib::MPEG::File*>(file))
        return Type::mpeg;
    if (dynamic_cast<TagLib::FLAC::File*>(file))
        return Type::flac;
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return Type::vorbis;
    if (dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return Type::opus;
    if (dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
        return Type::oggFlac;
    if (dynamic_cast<TagLib::Ogg::Speex::File*>(file))
        return Type::speex;
    if (dynamic_cast<TagLib::MP4::File*>(file))
        return Type::mp4;
    if (dynamic_cast<TagLib::ASF::File*>(file))
        return Type::asf;
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return Type::wav;
    if (dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return Type::aiff;
    // Any other TagLib class, and a null pointer (dynamic_cast of null yields null), ends up here
    // as none.
    return Type::none;
}

std::unique_ptr<TagLib::File> TagFileKind::open(Type type, const QString& path, bool readProperties) {
    // `name` holds the bytes that `n` points into, so it must live until the constructor below has
    // used them.
    const QByteArray name = QFile::encodeName(path);
    const char* n = name.constData();
    switch (type) {
    case Type::mpeg:
        return std::make_unique<TagLib::MPEG::File>(n, readProperties);
    case Type::flac:
        return std::make_unique<TagLib::FLAC::File>(n, readProperties);
    case Type::vorbis:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(n, readProperties);
    case Type::opus:
        return std::make_unique<TagLib::Ogg::Opus::File>(n, readProperties);
    case Type::oggFlac:
        return std::make_unique<TagLib::Ogg::FLAC::File>(n, readProperties);
    case Type::speex:
        return std::make_unique<TagLib::Ogg::Speex::File>(n, readProperties);
    case Type::mp4:
        return std::make_unique<TagLib::MP4::File>(n, readProperties);
    case Type::asf:
        return std::make_unique<TagLib::ASF::File>(n, readProperties);
    case Type::wav:
        return std::make_unique<TagLib::RIFF::WAV::File>(n, readProperties);
    case Type::aiff:
        return std::make_unique<TagLib::RIFF::AIFF::File>(n, readProperties);
    case Type::none:
        break;
    }
    // Reached only for none, so callers must check for null before use.
    return nullptr;
}
