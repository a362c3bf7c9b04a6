/*
 * Applies one edit to one file with the tag reader: apply opens the file as the given kind, hands
 * it to the editing code for that format and saves it, throwing a runtime_error when it cannot
 * open or save. Each format's code maps the edit's field names to that format's keys; a value sets
 * the field, an empty value clears it, and fields a format has no key for are skipped. Pictures
 * are touched only when the edit carries artwork, and no bytes then means removal.
 */
#include "tags/tag_editor.h"

#include "tags/cover_pick.h"
#include "tags/id3v2_editor.h"
#include "tags/info_text_codec.h"
#include "tags/tag_edit_values.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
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
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <stdexcept>

using namespace TagLib;
using Type = TagFileKind::Type;

namespace {

// These two keep a stored total where the format writes numbers as text.
bool isNumbered(const QString& field) {
    return field == QLatin1String("trackNumber") || field == QLatin1String("discNumber");
}

// Vorbis comments (FLAC, Ogg). The comment goes where the file keeps it:
// COMMENT, else DESCRIPTION when only that is there.
void setXiphFields(Ogg::XiphComment* xiph, const TagMap& tags) {
    static const QHash<QString, const char*> keys{
        {"title", "TITLE"},           {"artist", "ARTIST"},     {"album", "ALBUM"},
        {"genre", "GENRE"},           {"year", "DATE"},         {"trackNumber", "TRACKNUMBER"},
        {"discNumber", "DISCNUMBER"}, {"composer", "COMPOSER"},
    };
    // A snapshot taken before any change, so firstValue and the COMMENT or DESCRIPTION choice see
    // the file as it was, not the edits made earlier in this loop.
    const Ogg::FieldListMap fields = xiph->fieldListMap();
    auto firstValue = [&](const char* key) {
        const auto it = fields.find(key);
        return it == fields.end() || it->second.isEmpty() ? String() : it->second.front();
    };
    for (const auto& [field, value] : tags) {
        const std::optional<String> text = TagEditValues::text(value);
        if (field == QLatin1String("comment")) {
            if (!text) {
                xiph->removeFields("COMMENT");
                xiph->removeFields("DESCRIPTION");
            } else {
                // A file with only DESCRIPTION gets the comment there; one with COMMENT, or with
                // neither, gets COMMENT.
                const bool description = !fields.contains("COMMENT") && fields.contains("DESCRIPTION");
                // With replace set, the key's earlier values are dropped and one value remains.
                xiph->addField(description ? "DESCRIPTION" : "COMMENT", *text, true);
            }
            continue;
        }
        const char* key = keys.value(field);
        if (!key)
            continue;
        // Clearing removes every value of the key; when setting, a numbered field keeps its total,
        // so "TRACKNUMBER=3/12" with the edit "4" becomes "4/12".
        if (!text)
            xiph->removeFields(key);
        else
            xiph->addField(
                key, isNumbered(field) ? TagEditValues::keepingTotal(*text, firstValue(key)) : *text, true);
    }
}

// A FLAC picture block for the new cover, its size read from the image.
FLAC::Picture* flacPicture(const QByteArray& image, FLAC::Picture* into) {
    // Edits the picture in place; fields not set here, such as type and description, keep their
    // values, so a replaced cover keeps its type.
    into->setMimeType(TagEditValues::mimeOf(image));
    into->setData(ByteVector(image.constData(), unsigned(image.size())));
    QBuffer buffer;
    buffer.setData(image);
    QImageReader reader(&buffer);
    // When Qt cannot read the image's size, width, height and colour depth are written as 0;
    // otherwise the depth is set to 24.
    const QSize size = reader.size();
    into->setWidth(size.isValid() ? size.width() : 0);
    into->setHeight(size.isValid() ? size.height() : 0);
    into->setColorDepth(size.isValid() ? 24 : 0);
    into->setNumColors(0);
    return into;
}

// Pictures of FLAC files and of Vorbis comments. The lists the tag reader
// hands out share the pictures it deletes, so none is kept across a change.
template <class Owner> FLAC::Picture* flacCoverOf(Owner* owner) {
    // The pointer returned belongs to the owner's list and is used at once, before anything
    // changes that list.
    const List<FLAC::Picture*> pictures = owner->pictureList();
    const int i = CoverPick::index(
        pictures, [](const FLAC::Picture* p) { return p->type() == FLAC::Picture::FrontCover; });
    return i < 0 ? nullptr : pictures[unsigned(i)];
}

void removeAllPictures(FLAC::File* file) {
    file->removePictures();
}

void removeAllPictures(Ogg::XiphComment* xiph) {
    xiph->removeAllPictures();
}

template <class Owner> void setFlacCover(Owner* owner, const std::optional<QByteArray>& artwork) {
    if (!artwork) {
        removeAllPictures(owner);
        return;
    }
    // An existing cover is overwritten in place; otherwise a new front cover is added.
    if (FLAC::Picture* cover = flacCoverOf(owner)) {
        flacPicture(*artwork, cover);
        return;
    }
    auto* picture = new FLAC::Picture();
    picture->setType(FLAC::Picture::FrontCover);
    owner->addPicture(flacPicture(*artwork, picture));
}

void setMp4Fields(MP4::Tag* tag, const TagMap& tags) {
    static const QHash<QString, const char*> keys{
        {"title", "\251nam"}, {"artist", "\251ART"},   {"album", "\251alb"},   {"genre", "\251gen"},
        {"year", "\251day"},  {"composer", "\251wrt"}, {"comment", "\251cmt"},
    };
    for (const auto& [field, value] : tags) {
        const std::optional<String> text = TagEditValues::text(value);
        // MP4 track and disc numbers are stored as number pairs: a value that is not a positive
        // number, such as "0" or an empty one, removes the item.
        if (isNumbered(field)) {
            const char* key = field == QLatin1String("trackNumber") ? "trkn" : "disk";
            const int number = text ? text->toInt() : 0;
            if (number <= 0) {
                tag->removeItem(key);
                continue;
            }
            // The stored total is kept: trkn (3, 12) with the edit "4" becomes (4, 12); with no
            // stored item the total is 0.
            const int total = tag->contains(key) ? tag->item(key).toIntPair().second : 0;
            tag->setItem(key, MP4::Item(number, total));
            continue;
        }
        const char* key = keys.value(field);
        if (!key)
            continue;
        if (field == QLatin1String("genre"))
            tag->removeItem("gnre"); // the numbered genre of old files would stand beside the new one
        // The item is replaced by a one-value list; a cleared value removes it.
        if (text)
            tag->setItem(key, MP4::Item(StringList(*text)));
        else
            tag->removeItem(key);
    }
}

void setMp4Cover(MP4::Tag* tag, const std::optional<QByteArray>& artwork) {
    if (!artwork) {
        tag->removeItem("covr");
        return;
    }
    // PNG by its first bytes, anything else is stored as JPEG.
    const MP4::CoverArt cover(TagEditValues::isPng(*artwork) ? MP4::CoverArt::PNG : MP4::CoverArt::JPEG,
                              ByteVector(artwork->constData(), unsigned(artwork->size())));
    // Only the first cover is replaced and any others stay after it; a file with no covr item gets
    // one.
    MP4::CoverArtList covers =
        tag->contains("covr") ? tag->item("covr").toCoverArtList() : MP4::CoverArtList();
    if (covers.isEmpty())
        covers.append(cover);
    else
        covers[0] = cover;
    tag->setItem("covr", MP4::Item(covers));
}

void setAsfFields(ASF::Tag* tag, const TagMap& tags) {
    static const QHash<QString, const char*> attributes{
        {"album", "WM/AlbumTitle"},        {"genre", "WM/Genre"},          {"year", "WM/Year"},
        {"trackNumber", "WM/TrackNumber"}, {"discNumber", "WM/PartOfSet"}, {"composer", "WM/Composer"},
    };
    for (const auto& [field, value] : tags) {
        const std::optional<String> text = TagEditValues::text(value);
        // Title, author and description live in the content description.
        if (field == QLatin1String("title")) {
            // These are fixed fields of the content description, so a cleared value writes an
            // empty string instead of removing anything.
            tag->setTitle(text.value_or(String()));
            continue;
        }
        if (field == QLatin1String("artist")) {
            tag->setArtist(text.value_or(String()));
            continue;
        }
        if (field == QLatin1String("comment")) {
            tag->setComment(text.value_or(String()));
            continue;
        }
        const char* name = attributes.value(field);
        if (!name)
            continue;
        if (!text) {
            // Clearing removes every attribute of that name.
            tag->removeItem(name);
            continue;
        }
        // A number stays a number where the file stores it as one.
        const ASF::AttributeList current = tag->attribute(name);
        // WM/TrackNumber stored as DWORD 3 with the edit "4" stays a DWORD, now 4; text that is
        // not a positive number, or a field stored as text, is written as text.
        if (!current.isEmpty() && current.front().type() == ASF::Attribute::DWordType && text->toInt() > 0)
            tag->setAttribute(name, ASF::Attribute(unsigned(text->toInt())));
        else
            tag->setAttribute(name, ASF::Attribute(*text));
    }
}

void setAsfCover(ASF::Tag* tag, const std::optional<QByteArray>& artwork) {
    if (!artwork) {
        // Removes every picture, not only the cover.
        tag->removeItem("WM/Picture");
        return;
    }
    ASF::AttributeList attributes = tag->attribute("WM/Picture");
    const int i = CoverPick::index(attributes, [](const ASF::Attribute& a) {
        return a.toPicture().isValid() && a.toPicture().type() == ASF::Picture::FrontCover;
    });
    // A chosen attribute that holds a valid picture keeps its type and description; one that does
    // not is replaced by a new front cover at the same index, and no picture at all appends one.
    ASF::Picture picture = i >= 0 && attributes[unsigned(i)].toPicture().isValid()
                               ? attributes[unsigned(i)].toPicture()
                               : ASF::Picture();
    if (i < 0 || !attributes[unsigned(i)].toPicture().isValid())
        picture.setType(ASF::Picture::FrontCover);
    picture.setMimeType(TagEditValues::mimeOf(*artwork));
    picture.setPicture(ByteVector(artwork->constData(), unsigned(artwork->size())));
    if (i >= 0)
        attributes[unsigned(i)] = ASF::Attribute(picture);
    else
        attributes.append(ASF::Attribute(picture));
    // The whole list is set back, so the other pictures keep their places.
    tag->setAttribute("WM/Picture", attributes);
}

// The fields a RIFF INFO chunk holds; the others need an ID3v2 chunk.
const QHash<QString, const char*>& infoIds() {
    static const QHash<QString, const char*> ids{
        {"title", "INAM"}, {"artist", "IART"},  {"album", "IPRD"},       {"genre", "IGNR"},
        {"year", "ICRD"},  {"comment", "ICMT"}, {"trackNumber", "IPRT"},
    };
    return ids;
}

void setInfoFields(RIFF::Info::Tag* info, const TagMap& tags) {
    for (const auto& [field, value] : tags) {
        const char* id = infoIds().value(field);
        if (!id)
            continue;
        const std::optional<String> text = TagEditValues::text(value);
        // Both names for the track number are in use.
        QList<ByteVector> ids{ByteVector(id)};
        // ITRK empty gives IPRT alone; IPRT empty while ITRK is set gives ITRK alone; both set
        // writes both, so the two names agree.
        if (field == QLatin1String("trackNumber"))
            ids = info->fieldText("ITRK").isEmpty()   ? QList<ByteVector>{"IPRT"}
                  : info->fieldText("IPRT").isEmpty() ? QList<ByteVector>{"ITRK"}
                                                      : QList<ByteVector>{"IPRT", "ITRK"};
        for (const ByteVector& item : ids) {
            if (text)
                info->setFieldText(item, *text);
            else
                info->removeField(item);
        }
    }
}

// Only a field with a value counts: setting composer or discNumber needs an ID3v2 chunk, clearing
// one does not.
bool needsId3v2(const TagMap& tags) {
    for (const auto& [field, value] : tags)
        if (!infoIds().contains(field) && TagEditValues::text(value))
            return true;
    return false;
}

void setMpegApe(APE::Tag* ape, const TagMap& tags) {
    static const QHash<QString, const char*> keys{
        {"title", "TITLE"},     {"artist", "ARTIST"},     {"album", "ALBUM"},
        {"genre", "GENRE"},     {"year", "YEAR"},         {"trackNumber", "TRACK"},
        {"discNumber", "DISC"}, {"composer", "COMPOSER"}, {"comment", "COMMENT"},
    };
    for (const auto& [field, value] : tags) {
        const char* key = keys.value(field);
        if (!key)
            continue;
        // With replace set, addValue leaves one value under the key.
        if (const std::optional<String> text = TagEditValues::text(value))
            ape->addValue(key, *text, true);
        else
            ape->removeItem(key);
    }
}

void setId3v1(ID3v1::Tag* tag, const TagMap& tags) {
    for (const auto& [field, value] : tags) {
        // ID3v1 has fixed fields, so a cleared value writes an empty text or 0, and "abc" as a
        // year gives 0; disc number and composer have no field and are skipped.
        const String text = TagEditValues::text(value).value_or(String());
        if (field == QLatin1String("title"))
            tag->setTitle(text);
        else if (field == QLatin1String("artist"))
            tag->setArtist(text);
        else if (field == QLatin1String("album"))
            tag->setAlbum(text);
        else if (field == QLatin1String("genre"))
            tag->setGenre(text);
        else if (field == QLatin1String("comment"))
            tag->setComment(text);
        else if (field == QLatin1String("year"))
            tag->setYear(unsigned(std::max(0, text.toInt())));
        else if (field == QLatin1String("trackNumber"))
            tag->setTrack(unsigned(std::max(0, text.toInt())));
    }
}

// The message reaches apply's caller through the exception.
[[noreturn]] void cannotSave() {
    throw std::runtime_error("the tag writer could not save the file");
}

void editMpeg(MPEG::File& file, const TagMap& tags, const std::optional<QByteArray>& artwork, bool cover) {
    // Read before ID3v2Tag(true) creates a tag, so a new tag is saved as 2.4 and an existing one
    // in its own version.
    const bool hadId3v2 = file.hasID3v2Tag();
    ID3v2::Tag* id3 = file.ID3v2Tag(true);
    const ID3v2::Version version = Id3v2Editor::versionOf(id3, hadId3v2);
    Id3v2Editor::setFields(id3, tags);
    if (cover)
        Id3v2Editor::setCover(id3, artwork);
    // ID3v2 is always saved; ID3v1 and APE only where the file already has them, so no new ones
    // are added. StripNone keeps the tags not listed, and DoNotDuplicate keeps the save from
    // copying one tag's fields into the others.
    int saved = MPEG::File::ID3v2;
    if (file.hasID3v1Tag()) {
        setId3v1(file.ID3v1Tag(), tags);
        saved |= MPEG::File::ID3v1;
    }
    if (file.hasAPETag()) {
        setMpegApe(file.APETag(), tags);
        saved |= MPEG::File::APE;
    }
    if (!file.save(saved, File::StripNone, version, File::DoNotDuplicate))
        cannotSave();
}

void editWav(RIFF::WAV::File& file, const TagMap& tags, const std::optional<QByteArray>& artwork,
             bool cover) {
    const bool hadId3v2 = file.hasID3v2Tag(), hadInfo = file.hasInfoTag();
    // An INFO-only WAV with a new title stays INFO only; setting composer, which INFO has no item
    // for, or writing a cover adds ID3v2, and a file with neither tag gets ID3v2.
    const bool id3v2 = hadId3v2 || !hadInfo || needsId3v2(tags) || (cover && artwork);
    int saved = 0;
    if (id3v2) {
        Id3v2Editor::setFields(file.ID3v2Tag(), tags);
        if (cover)
            Id3v2Editor::setCover(file.ID3v2Tag(), artwork);
        saved |= RIFF::WAV::File::ID3v2;
    }
    // INFO is edited only where the file already has it.
    if (hadInfo) {
        setInfoFields(file.InfoTag(), tags);
        saved |= RIFF::WAV::File::Info;
    }
    // Called after the edits, but the version follows hadId3v2, taken before them.
    const ID3v2::Version version = Id3v2Editor::versionOf(file.ID3v2Tag(), hadId3v2);
    if (!file.save(RIFF::WAV::File::TagTypes(saved), File::StripNone, version))
        cannotSave();
}

void editAiff(RIFF::AIFF::File& file, const TagMap& tags, const std::optional<QByteArray>& artwork,
              bool cover) {
    // The version is taken before the edits; an AIFF file keeps its tags only in the ID3v2 chunk.
    const ID3v2::Version version = Id3v2Editor::versionOf(file.tag(), file.hasID3v2Tag());
    Id3v2Editor::setFields(file.tag(), tags);
    if (cover)
        Id3v2Editor::setCover(file.tag(), artwork);
    if (!file.save(version))
        cannotSave();
}

void editFlac(FLAC::File& file, const TagMap& tags, const std::optional<QByteArray>& artwork, bool cover) {
    // xiphComment(true) creates the comment block when the file has none.
    setXiphFields(file.xiphComment(true), tags);
    // An ID3v2 tag in a FLAC file is read where the comments say nothing.
    if (file.hasID3v2Tag())
        Id3v2Editor::setFields(file.ID3v2Tag(), tags);
    // The cover goes into FLAC picture blocks only, never into the ID3v2 tag.
    if (cover)
        setFlacCover(&file, artwork);
    if (!file.save())
        cannotSave();
}

template <class OggFile>
void editOgg(OggFile& file, const TagMap& tags, const std::optional<QByteArray>& artwork, bool cover) {
    Ogg::XiphComment* xiph = file.tag();
    // An Ogg file without a comment cannot be edited.
    if (!xiph)
        cannotSave();
    setXiphFields(xiph, tags);
    // Pictures of Ogg files are kept in the Vorbis comment itself.
    if (cover)
        setFlacCover(xiph, artwork);
    if (!file.save())
        cannotSave();
}

} // namespace

void TagEditor::apply(const QString& path, Type type, const TagMap& tags,
                      const std::optional<QByteArray>& artwork, bool artworkPresent) {
    // beginFile empties this thread's Latin-1 memory, so the texts of the previous file do not
    // decide this file's bytes.
    InfoTextCodec::install();
    InfoTextCodec::beginFile();
    const std::unique_ptr<TagLib::File> file = TagFileKind::open(type, path, false);
    if (!file || !file->isValid())
        throw std::runtime_error("the tag reader cannot open the file as its format");
    // With artworkPresent false the pictures are not touched at all; with it true and no bytes,
    // they are removed.
    const std::optional<QByteArray> cover = artworkPresent ? artwork : std::nullopt;
    switch (type) {
    case Type::mpeg:
        editMpeg(static_cast<MPEG::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::wav:
        editWav(static_cast<RIFF::WAV::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::aiff:
        editAiff(static_cast<RIFF::AIFF::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::flac:
        editFlac(static_cast<FLAC::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::vorbis:
        editOgg(static_cast<Ogg::Vorbis::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::opus:
        editOgg(static_cast<Ogg::Opus::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::oggFlac:
        editOgg(static_cast<Ogg::FLAC::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::speex:
        editOgg(static_cast<Ogg::Speex::File&>(*file), tags, cover, artworkPresent);
        return;
    case Type::mp4: {
        auto& mp4 = static_cast<MP4::File&>(*file);
        setMp4Fields(mp4.tag(), tags);
        // MP4 and ASF follow the same cover rule as the other formats: pictures change only when
        // the edit carries artwork.
        if (artworkPresent)
            setMp4Cover(mp4.tag(), cover);
        if (!mp4.save())
            cannotSave();
        return;
    }
    case Type::asf: {
        auto& asf = static_cast<ASF::File&>(*file);
        setAsfFields(asf.tag(), tags);
        if (artworkPresent)
            setAsfCover(asf.tag(), cover);
        if (!asf.save())
            cannotSave();
        return;
    }
    // A file of no known kind falls through to the error below.
    case Type::none:
        break;
    }
    throw std::runtime_error("the tag reader cannot open the file as its format");
}
