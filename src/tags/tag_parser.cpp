#include "tags/tag_parser.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <exception>

namespace {

std::optional<QString> text(const TagLib::String& s) {
    if (s.isEmpty())
        return std::nullopt;
    const std::string utf8 = s.to8Bit(true);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<int> positive(long long value) {
    if (value <= 0 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// "3/12" or "3" -> 3; anything without a leading number is absent.
std::optional<int> leadingNumber(const TagLib::String& s) {
    const QString value = text(s).value_or(QString()).trimmed();
    qsizetype digits = 0;
    while (digits < value.size() && digits < 9 && value.at(digits).isDigit())
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return positive(value.left(digits).toLongLong());
}

std::optional<QByteArray> pictureBytes(const TagLib::ByteVector& data) {
    if (data.isEmpty() || qsizetype(data.size()) > TrackTags::maxArtworkBytes)
        return std::nullopt;
    return QByteArray(data.data(), qsizetype(data.size()));
}

std::optional<QByteArray> firstId3v2Picture(TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList& frames = tag->frameList("APIC");
    if (frames.isEmpty())
        return std::nullopt;
    const auto* frame = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    return frame ? pictureBytes(frame->picture()) : std::nullopt;
}

std::optional<QByteArray> firstFlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    if (pictures.isEmpty())
        return std::nullopt;
    return pictureBytes(pictures.front()->data());
}

TagLib::Ogg::XiphComment* xiphCommentOf(TagLib::File* file) {
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return flac->xiphComment(false);
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag();
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag();
    if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
        return oggFlac->tag();
    if (auto* speex = dynamic_cast<TagLib::Ogg::Speex::File*>(file))
        return speex->tag();
    return nullptr;
}

// The cover, wherever the file's own format keeps its pictures.
std::optional<QByteArray> firstPicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return firstId3v2Picture(mpeg->ID3v2Tag(false));
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto bytes = firstFlacPicture(flac->pictureList()))
            return bytes;
        return firstId3v2Picture(flac->ID3v2Tag(false));
    }
    if (auto* xiph = xiphCommentOf(file))
        return firstFlacPicture(xiph->pictureList());
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return std::nullopt;
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        if (covers.isEmpty())
            return std::nullopt;
        return pictureBytes(covers.front().data());
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        TagLib::ASF::Tag* tag = asf->tag();
        if (!tag)
            return std::nullopt;
        const TagLib::ASF::AttributeList pictures = tag->attribute("WM/Picture");
        for (const TagLib::ASF::Attribute& attribute : pictures) {
            const TagLib::ASF::Picture picture = attribute.toPicture();
            if (picture.isValid())
                return pictureBytes(picture.picture());
        }
        return std::nullopt;
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? firstId3v2Picture(wav->ID3v2Tag()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? firstId3v2Picture(aiff->tag()) : std::nullopt;
    return std::nullopt;
}

std::optional<QString> firstFrameText(TagLib::ID3v2::Tag* tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag->frameList(id);
    if (frames.isEmpty())
        return std::nullopt;
    return text(frames.front()->toString());
}

std::optional<QString> firstXiphValue(TagLib::Ogg::XiphComment* xiph, const char* field) {
    const TagLib::Ogg::FieldListMap& fields = xiph->fieldListMap();
    const auto it = fields.find(field);
    if (it == fields.end() || it->second.isEmpty())
        return std::nullopt;
    return text(it->second.front());
}

std::optional<double> tempoFrom(const std::optional<QString>& value) {
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double tempo = value->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(tempo))
        return std::nullopt;
    return tempo;
}

void readTag(TagLib::Tag* tag, TrackTags& meta) {
    if (!tag)
        return;
    if (!meta.title)
        meta.title = text(tag->title());
    if (!meta.album)
        meta.album = text(tag->album());
    if (!meta.artist)
        meta.artist = text(tag->artist());
    if (!meta.year)
        meta.year = positive(tag->year());
    if (!meta.trackNumber)
        meta.trackNumber = positive(tag->track());
}

void readGeneral(TagLib::FileRef& ref, TrackTags& meta) {
    TagLib::File* file = ref.file();
    readTag(ref.tag(), meta);
    // The reader's tag of a WAV file is its ID3v2 chunk alone; most writers
    // (FFmpeg among them) keep the tags in the RIFF INFO chunk instead.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file); wav && wav->hasInfoTag())
        readTag(wav->InfoTag(), meta);
    const TagLib::PropertyMap properties = file->properties();
    if (properties.contains("GENRE") && !properties["GENRE"].isEmpty())
        meta.genre = text(properties["GENRE"].front());
    if (properties.contains("DISCNUMBER") && !properties["DISCNUMBER"].isEmpty())
        meta.discNumber = leadingNumber(properties["DISCNUMBER"].front());
    if (TagLib::AudioProperties* audio = ref.audioProperties()) {
        meta.duration = positive(audio->lengthInMilliseconds() / 1000);
        meta.sampleRate = positive(audio->sampleRate());
        meta.bitrate = positive(audio->bitrate());
    }
    meta.artwork = firstPicture(file);
}

// Key, tempo, composer and comment come only from the tag formats that define
// them: ID3v2 in MP3 files and Vorbis comments in FLAC and Ogg files.
void readFormatSpecific(TagLib::File* file, TrackTags& meta) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(false)) {
            meta.trackKey = firstFrameText(id3, "TKEY");
            meta.tempo = tempoFrom(firstFrameText(id3, "TBPM"));
            meta.composer = firstFrameText(id3, "TCOM");
        }
        // The combined tag reports the ID3v2 comment first, then ID3v1's.
        if (TagLib::Tag* tag = mpeg->tag())
            meta.comment = text(tag->comment());
        // FFmpeg, our tag writer, stores a comment as a user text frame
        // (TXXX "comment"), which the property map lists under COMMENT.
        if (!meta.comment) {
            const TagLib::PropertyMap properties = mpeg->properties();
            if (properties.contains("COMMENT") && !properties["COMMENT"].isEmpty())
                meta.comment = text(properties["COMMENT"].front());
        }
        return;
    }
    if (auto* xiph = xiphCommentOf(file)) {
        meta.composer = firstXiphValue(xiph, "COMPOSER");
        // FFmpeg writes a comment into Vorbis comments as DESCRIPTION.
        meta.comment = firstXiphValue(xiph, "COMMENT");
        if (!meta.comment)
            meta.comment = firstXiphValue(xiph, "DESCRIPTION");
    }
}

} // namespace

std::optional<TrackTags> parseTrackMeta(const QString& path) {
    // Opening a FIFO or a device waits for its other end, which would hold
    // this worker for good: only regular files are read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        const QByteArray name = QFile::encodeName(path);
        TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
        if (ref.isNull() || !ref.file()->isValid())
            return std::nullopt;
        // The reader accepts a file that merely has the right name; one with
        // no audio stream at all (an empty file, random bytes) is not media.
        if (!ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
            return std::nullopt;
        TrackTags meta;
        readGeneral(ref, meta);
        readFormatSpecific(ref.file(), meta);
        return meta;
    } catch (const std::exception&) {
        // Out of memory on an absurd size field, for instance: the file is
        // simply unreadable.
        return std::nullopt;
    }
}
