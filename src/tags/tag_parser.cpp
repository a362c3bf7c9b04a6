/*
 * Reads one audio file's tags into a TrackTags, first through TagLib and then, for fields still
 * empty, through FFmpeg's reading of the same file. parseTrackMeta refuses anything but a regular
 * file, opens it with TagLib and hands the file and its audio properties to read(). When TagLib
 * finds a stream, read() fills the struct from the file's tag sources, tried in order for each
 * field, plus the cover stored in the format's own place, and tops it up from FFmpeg when a listed
 * field is missing. Otherwise it builds the result from FFmpeg alone. Any std::exception during
 * the read makes the result empty.
 */
#include "tags/tag_parser.h"

#include "tags/cover_pick.h"
#include "tags/ffmpeg_tags.h"
#include "tags/id3v2_comment.h"
#include "tags/info_text_codec.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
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
#include <vector>

namespace {

// Several values of one field (two ARTIST comments, a multi-value ID3v2.4
// frame) are shown as one text.
const QString valueSeparator = QStringLiteral("; ");

// TagLib's empty string becomes absent, so a blank tag value never reaches TrackTags; to8Bit(true)
// yields UTF-8, which is decoded back as UTF-8.
std::optional<QString> text(const TagLib::String& s) {
    if (s.isEmpty())
        return std::nullopt;
    const std::string utf8 = s.to8Bit(true);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Keeps only values from 1 to INT_MAX: zero, negatives and anything that would overflow int become
// absent, so a track number of 0 or a sample rate of 0 is stored as NULL.
std::optional<int> positive(long long value) {
    if (value <= 0 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// "3/12", "3" or "2019-05-01" -> 3 or 2019; anything without a leading number is absent.
std::optional<int> numberAtStart(const QString& s) {
    const QString value = s.trimmed();
    // At most nine digits are taken, so the number stays below one billion and always fits in an
    // int. "2019-05-01" stops at the dash and gives 2019, "03/12" gives 3, and "0" gives 0, which
    // positive() turns into absent.
    qsizetype digits = 0;
    while (digits < value.size() && digits < 9 && value.at(digits).isDigit())
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return positive(value.left(digits).toLongLong());
}

std::optional<int> numberAtStart(const std::optional<QString>& s) {
    return s ? numberAtStart(*s) : std::nullopt;
}

// Empty pictures and pictures larger than maxArtworkBytes (16 MiB) are dropped; a picture of
// exactly 16 MiB is kept.
std::optional<QByteArray> pictureBytes(const TagLib::ByteVector& data) {
    if (data.isEmpty() || qsizetype(data.size()) > TrackTags::maxArtworkBytes)
        return std::nullopt;
    return QByteArray(data.data(), qsizetype(data.size()));
}

std::optional<QByteArray> id3v2Cover(TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList& frames = tag->frameList("APIC");
    const int i = CoverPick::index(frames, [](TagLib::ID3v2::Frame* f) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f);
        return picture && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover;
    });
    // A negative index means no frame was chosen. The chosen frame is cast again because the list
    // holds plain Frame pointers.
    if (i < 0)
        return std::nullopt;
    const auto* frame = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames[unsigned(i)]);
    return frame ? pictureBytes(frame->picture()) : std::nullopt;
}

std::optional<QByteArray> flacCover(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    // The same choice over FLAC picture blocks, or over the pictures a Xiph comment carries.
    const int i = CoverPick::index(pictures, [](const TagLib::FLAC::Picture* p) {
        return p->type() == TagLib::FLAC::Picture::FrontCover;
    });
    return i < 0 ? std::nullopt : pictureBytes(pictures[unsigned(i)]->data());
}

// Gives the Xiph comment of each format that has one and null for the rest. FLAC's comment is
// requested with false, so none is created when the file has none.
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
std::optional<QByteArray> coverOf(TagLib::File* file) {
    // FLAC is matched before xiphCommentOf, so its native picture blocks are tried first and its
    // ID3v2 tag after them; only Ogg files reach the Xiph branch.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return id3v2Cover(mpeg->ID3v2Tag(false));
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto bytes = flacCover(flac->pictureList()))
            return bytes;
        return id3v2Cover(flac->ID3v2Tag(false));
    }
    if (auto* xiph = xiphCommentOf(file))
        return flacCover(xiph->pictureList());
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return std::nullopt;
        // MP4 cover art carries no picture type, so the first covr entry is taken.
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        if (covers.isEmpty())
            return std::nullopt;
        return pictureBytes(covers.front().data());
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        TagLib::ASF::Tag* tag = asf->tag();
        if (!tag)
            return std::nullopt;
        // Only pictures that parse as valid are gathered, so the index chosen below refers to this
        // filtered list.
        TagLib::List<TagLib::ASF::Picture> pictures;
        for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture"))
            if (attribute.toPicture().isValid())
                pictures.append(attribute.toPicture());
        const int i = CoverPick::index(pictures, [](const TagLib::ASF::Picture& p) {
            return p.type() == TagLib::ASF::Picture::FrontCover;
        });
        return i < 0 ? std::nullopt : pictureBytes(pictures[unsigned(i)].picture());
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? id3v2Cover(wav->ID3v2Tag()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? id3v2Cover(aiff->tag()) : std::nullopt;
    return std::nullopt;
}

// One of the file's tags, as the reader consults it.
struct TagSource {
    TagLib::PropertyMap properties;
    TagLib::ID3v2::Tag* id3v2 = nullptr; // its comment frames are read by their own rule
    bool xiph = false;                   // Vorbis comments may hold the comment as DESCRIPTION
};

// The file's tags, the one that wins first.
std::vector<TagSource> sourcesOf(TagLib::File* file) {
    // The order sets precedence. For an MP3, ID3v2 beats APE, which beats ID3v1; for a FLAC, the
    // Xiph comment beats ID3v2, which beats ID3v1. Sources built from a property map alone leave
    // id3v2 null and xiph false.
    std::vector<TagSource> sources;
    auto addId3v2 = [&](TagLib::ID3v2::Tag* tag) {
        if (tag)
            sources.push_back({tag->properties(), tag, false});
    };
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        addId3v2(mpeg->ID3v2Tag(false));
        if (mpeg->hasAPETag())
            sources.push_back({mpeg->APETag()->properties()});
        if (mpeg->hasID3v1Tag())
            sources.push_back({mpeg->ID3v1Tag()->properties()});
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (TagLib::Ogg::XiphComment* xiph = flac->xiphComment(false))
            sources.push_back({xiph->properties(), nullptr, true});
        addId3v2(flac->ID3v2Tag(false));
        if (flac->hasID3v1Tag())
            sources.push_back({flac->ID3v1Tag()->properties()});
    } else if (TagLib::Ogg::XiphComment* xiph = xiphCommentOf(file)) {
        sources.push_back({xiph->properties(), nullptr, true});
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // Most writers (FFmpeg among them) keep a WAV's tags in its INFO
        // chunk; the ID3v2 chunk wins where it has a value.
        if (wav->hasID3v2Tag())
            addId3v2(wav->ID3v2Tag());
        if (wav->hasInfoTag())
            sources.push_back({wav->InfoTag()->properties()});
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag())
            addId3v2(aiff->tag());
    } else {
        // Every other format is read through its generic property map as a single source.
        sources.push_back({file->properties()});
    }
    return sources;
}

// Empty strings are skipped, so a key holding only blank values counts as missing in this source.
TagLib::StringList valuesIn(const TagSource& source, const char* key) {
    TagLib::StringList values;
    const auto it = source.properties.find(key);
    if (it != source.properties.end())
        for (const TagLib::String& value : it->second)
            if (!value.isEmpty())
                values.append(value);
    return values;
}

// The whole value list comes from the first source that has any; lists are never merged. With the
// ID3v2 TITLE blank and the ID3v1 TITLE "Song", the result is ["Song"].
TagLib::StringList valuesOf(const std::vector<TagSource>& sources, const char* key) {
    for (const TagSource& source : sources)
        if (TagLib::StringList values = valuesIn(source, key); !values.isEmpty())
            return values;
    return {};
}

// Values ["A", "B"] give "A; B". The result is absent when no value converts to text.
std::optional<QString> joined(const TagLib::StringList& values) {
    QStringList texts;
    for (const TagLib::String& value : values)
        if (auto t = text(value))
            texts << *t;
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(valueSeparator);
}

std::optional<QString> first(const TagLib::StringList& values) {
    return values.isEmpty() ? std::nullopt : text(values.front());
}

std::optional<QString> commentOf(const std::vector<TagSource>& sources) {
    for (const TagSource& source : sources) {
        // An ID3v2 source is judged only by its comment frames and never by its property map; when
        // none of them yields text, the next source is tried.
        if (source.id3v2) {
            for (TagLib::ID3v2::Frame* frame : Id3v2Comment::frames(source.id3v2))
                if (auto t = text(Id3v2Comment::text(frame)))
                    return t;
            continue;
        }
        if (auto t = first(valuesIn(source, "COMMENT")))
            return t;
        // For a Xiph source, COMMENT is preferred and DESCRIPTION is the fallback.
        if (source.xiph)
            if (auto t = first(valuesIn(source, "DESCRIPTION")))
                return t;
    }
    return std::nullopt;
}

// Only the first frame with this id counts; the tag must not be null.
std::optional<QString> firstFrameText(TagLib::ID3v2::Tag* tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag->frameList(id);
    if (frames.isEmpty())
        return std::nullopt;
    return text(frames.front()->toString());
}

std::optional<double> tempoFrom(const std::optional<QString>& value) {
    if (!value)
        return std::nullopt;
    bool ok = false;
    // Trimmed text such as " 128.5 " gives 128.5. Text that is not a number, or a non-finite
    // value, gives absent; zero and negative tempos pass unchanged.
    const double tempo = value->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(tempo))
        return std::nullopt;
    return tempo;
}

TrackTags readTagLib(TagLib::File* file, TagLib::AudioProperties* audio) {
    TrackTags meta;
    const std::vector<TagSource> sources = sourcesOf(file);
    meta.title = joined(valuesOf(sources, "TITLE"));
    meta.artist = joined(valuesOf(sources, "ARTIST"));
    meta.album = joined(valuesOf(sources, "ALBUM"));
    // Genre, composer and the numeric fields take only the first value of the winning source,
    // while title, artist and album join all of its values.
    meta.genre = first(valuesOf(sources, "GENRE"));
    meta.year = numberAtStart(first(valuesOf(sources, "DATE")));
    meta.trackNumber = numberAtStart(first(valuesOf(sources, "TRACKNUMBER")));
    meta.discNumber = numberAtStart(first(valuesOf(sources, "DISCNUMBER")));
    meta.composer = first(valuesOf(sources, "COMPOSER"));
    meta.comment = commentOf(sources);
    // Key and tempo come only from the tag of MP3 files.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(false)) {
            meta.trackKey = firstFrameText(id3, "TKEY");
            meta.tempo = tempoFrom(firstFrameText(id3, "TBPM"));
        }
    }
    // Whole seconds, truncated: 2999 ms gives 2, and anything under one second gives 0, which is
    // stored as absent.
    meta.duration = positive(audio->lengthInMilliseconds() / 1000);
    meta.sampleRate = positive(audio->sampleRate());
    meta.bitrate = positive(audio->bitrate());
    meta.artwork = coverOf(file);
    return meta;
}

std::optional<QString> ffmpegValue(const FfmpegTags& tags, const char* key) {
    auto value = tags.value(QString::fromLatin1(key));
    if (value)
        *value = value->trimmed();
    return value;
}

// Where the tag reader found nothing, FFmpeg's reading of the same tags: a
// frame the reader stumbles over costs it every frame after it, a metadata
// block it does not expect the whole file.
void fillFromFfmpeg(TrackTags& meta, const FfmpegTags& tags, bool mp3) {
    // Writes only into fields that are still absent, so TagLib's values always win.
    auto fill = [](auto& field, auto value) {
        if (!field)
            field = value;
    };
    fill(meta.title, ffmpegValue(tags, "title"));
    fill(meta.artist, ffmpegValue(tags, "artist"));
    fill(meta.album, ffmpegValue(tags, "album"));
    fill(meta.genre, ffmpegValue(tags, "genre"));
    fill(meta.year, numberAtStart(ffmpegValue(tags, "date")));
    fill(meta.trackNumber, numberAtStart(ffmpegValue(tags, "track")));
    fill(meta.discNumber, numberAtStart(ffmpegValue(tags, "disc")));
    fill(meta.composer, ffmpegValue(tags, "composer"));
    fill(meta.comment, ffmpegValue(tags, "comment"));
    if (mp3) {
        fill(meta.trackKey, ffmpegValue(tags, "TKEY"));
        fill(meta.tempo, tempoFrom(ffmpegValue(tags, "TBPM")));
    }
    // The first FFmpeg picture that is non-empty and within the size cap becomes the cover.
    if (!meta.artwork)
        for (const QByteArray& picture : tags.pictures)
            if (!picture.isEmpty() && picture.size() <= TrackTags::maxArtworkBytes) {
                meta.artwork = picture;
                break;
            }
}

// trackKey, tempo and the audio properties are not checked, so a file that lacks only those is
// never passed to FFmpeg.
bool complete(const TrackTags& m) {
    return m.title && m.artist && m.album && m.genre && m.year && m.trackNumber && m.discNumber &&
           m.composer && m.comment && m.artwork;
}

// `file` null: the tag reader could not read it at all.
std::optional<TrackTags> read(const QString& path, TagLib::File* file, TagLib::AudioProperties* audio) {
    // A file that opens but reports a sample rate of 0 is treated as unreadable and goes to FFmpeg
    // alone.
    const bool readable = file && file->isValid() && audio && audio->sampleRate() > 0;
    if (readable) {
        TrackTags meta = readTagLib(file, audio);
        // If FFmpeg cannot read the file here, the partial TagLib result is still returned. The
        // mp3 flag lets FFmpeg fill TKEY and TBPM.
        if (!complete(meta))
            if (const auto tags = FfmpegTags::read(path))
                fillFromFfmpeg(meta, *tags, tags->format == QLatin1String("mp3"));
        return meta;
    }
    // Not even the stream: FFmpeg alone, when it finds audio in the file.
    const auto tags = FfmpegTags::read(path, true);
    if (!tags)
        return std::nullopt;
    TrackTags meta;
    // Without TagLib's properties, duration, sample rate and bitrate come from FFmpeg's own
    // figures, and each is again kept only when positive.
    meta.duration = positive(tags->durationSeconds);
    meta.sampleRate = positive(tags->sampleRate);
    meta.bitrate = positive(tags->bitrate);
    fillFromFfmpeg(meta, *tags, tags->format == QLatin1String("mp3"));
    return meta;
}

} // namespace

std::optional<TrackTags> parseTrackMeta(const QString& path) {
    // Opening a FIFO or a device waits for its other end, which would hold
    // this worker for good: only regular files are read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    InfoTextCodec::install();
    InfoTextCodec::beginFile();
    try {
        // The path is converted to the local 8-bit file-name encoding that TagLib's char*
        // constructor expects.
        const QByteArray name = QFile::encodeName(path);
        // true asks TagLib to read audio properties, at Average accuracy. The file and its
        // properties belong to ref and are used only while ref lives.
        TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
        return read(path, ref.file(), ref.audioProperties());
    } catch (const std::exception&) {
        // Out of memory on an absurd size field, for instance: the file is
        // simply unreadable.
        return std::nullopt;
    }
}

std::optional<TrackTags> parseTrackMeta(const QString& path, TagFileKind::Type type) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    InfoTextCodec::install();
    InfoTextCodec::beginFile();
    try {
        // The unique_ptr owns the file for the duration of the read. A null file gives null
        // properties, and read() then falls back to FFmpeg.
        const std::unique_ptr<TagLib::File> file = TagFileKind::open(type, path, true);
        return read(path, file.get(), file ? file->audioProperties() : nullptr);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
