#include "tags/tag_readback.h"

#include <QFile>
#include <QHash>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <stdexcept>

namespace {

// A file name for TagLib that lives as long as the expression using it.
class NativeName {
public:
    explicit NativeName(const QString& path) : _path(path), _bytes(QFile::encodeName(path)) {}
    operator TagLib::FileName() const {
#ifdef _WIN32
        return reinterpret_cast<const wchar_t*>(_path.utf16());
#else
        return _bytes.constData();
#endif
    }

private:
    QString _path;
    QByteArray _bytes;
};

NativeName nativeName(const QString& path) {
    return NativeName(path);
}

QString fromTagText(const TagLib::String& s) {
    return QString::fromStdString(s.to8Bit(true));
}

int leadingNumber(const QString& s) {
    int value = 0;
    for (QChar c : s.trimmed()) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
        if (value > 1000000)
            break;
    }
    return value;
}

QString firstProperty(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty())
        return {};
    return fromTagText(it->second.front());
}

// Opens an Ogg Vorbis or Opus file; the returned file owns its comment.
std::unique_ptr<TagLib::File> openOgg(const QString& path, TagLib::Ogg::XiphComment*& comment) {
    if (path.endsWith(QLatin1String(".opus"), Qt::CaseInsensitive)) {
        auto file = std::make_unique<TagLib::Ogg::Opus::File>(nativeName(path), false);
        comment = file->isValid() ? file->tag() : nullptr;
        return file;
    }
    auto file = std::make_unique<TagLib::Ogg::Vorbis::File>(nativeName(path), false);
    comment = file->isValid() ? file->tag() : nullptr;
    return file;
}

} // namespace

bool TagReadback::hasReader(const QString& extension) {
    static const QStringList readable{".mp3", ".m4a",  ".mp4",  ".flac", ".wav",
                                      ".ogg", ".opus", ".aiff", ".aif",  ".wma"};
    return readable.contains(extension);
}

QStringList TagReadback::fieldsNotKept(const QString& path, const QString& extension, const TagMap& tags) {
    QStringList missing;
    if (!hasReader(extension)) {
        // Raw streams such as ADTS AAC carry no tags the reader can see.
        for (const auto& [field, value] : tags)
            if (!value.isNull() && !value.toString().isEmpty())
                missing << field;
        return missing;
    }
    TagLib::FileRef ref(nativeName(path), true);
    if (ref.isNull() || !ref.file()->isValid() || !ref.audioProperties())
        throw std::runtime_error("not a readable " + extension.mid(1).toStdString() + " file");
    // The unified property map is what the import reads across formats.
    const TagLib::PropertyMap properties = ref.file()->properties();
    static const QHash<QString, const char*> keys{
        {"title", "TITLE"},           {"artist", "ARTIST"},     {"album", "ALBUM"},
        {"genre", "GENRE"},           {"year", "DATE"},         {"trackNumber", "TRACKNUMBER"},
        {"discNumber", "DISCNUMBER"}, {"composer", "COMPOSER"}, {"comment", "COMMENT"},
    };
    static const QStringList numeric{"year", "trackNumber", "discNumber"};
    for (const auto& [field, value] : tags) {
        const auto key = keys.find(field);
        if (key == keys.end())
            continue; // not a tag field
        const QString wanted = value.isNull() ? QString() : value.toString();
        QString found = firstProperty(properties, key.value());
        // Vorbis comments hold the comment as DESCRIPTION.
        if (found.isEmpty() && field == QLatin1String("comment"))
            found = firstProperty(properties, "DESCRIPTION");
        const bool kept =
            numeric.contains(field) ? leadingNumber(found) == leadingNumber(wanted) : found == wanted;
        if (!kept)
            missing << field;
    }
    return missing;
}

std::optional<int> TagReadback::pictureCount(const QString& path, const QString& extension) {
    auto invalid = [&] {
        return std::runtime_error("not a readable " + extension.mid(1).toStdString() + " file");
    };
    if (extension == QLatin1String(".mp3")) {
        TagLib::MPEG::File file(nativeName(path), false);
        if (!file.isValid())
            throw invalid();
        TagLib::ID3v2::Tag* id3 = file.ID3v2Tag();
        return id3 ? int(id3->frameListMap()["APIC"].size()) : 0;
    }
    if (extension == QLatin1String(".flac")) {
        TagLib::FLAC::File file(nativeName(path), false);
        if (!file.isValid())
            throw invalid();
        return int(file.pictureList().size());
    }
    if (extension == QLatin1String(".m4a") || extension == QLatin1String(".mp4")) {
        TagLib::MP4::File file(nativeName(path), false);
        if (!file.isValid())
            throw invalid();
        TagLib::MP4::Tag* mp4 = file.tag();
        return mp4 && mp4->contains("covr") ? int(mp4->item("covr").toCoverArtList().size()) : 0;
    }
    if (extension == QLatin1String(".ogg") || extension == QLatin1String(".opus")) {
        TagLib::Ogg::XiphComment* comment = nullptr;
        auto file = openOgg(path, comment);
        if (!comment)
            throw invalid();
        return int(comment->pictureList().size());
    }
    return std::nullopt;
}

QList<QByteArray> TagReadback::oggPictures(const QString& path) {
    TagLib::Ogg::XiphComment* comment = nullptr;
    auto file = openOgg(path, comment);
    if (!comment)
        throw std::runtime_error("not a readable Ogg file");
    QList<QByteArray> blocks;
    for (TagLib::FLAC::Picture* picture : comment->pictureList()) {
        const TagLib::ByteVector bytes = picture->render();
        blocks << QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    return blocks;
}

void TagReadback::setOggPictures(const QString& path, const QList<QByteArray>& pictureBlocks) {
    TagLib::Ogg::XiphComment* comment = nullptr;
    auto file = openOgg(path, comment);
    if (!comment)
        throw std::runtime_error("not a readable Ogg file");
    comment->removeAllPictures();
    for (const QByteArray& block : pictureBlocks) {
        auto* picture = new TagLib::FLAC::Picture();
        if (!picture->parse(TagLib::ByteVector(block.constData(), unsigned(block.size())))) {
            delete picture;
            throw std::runtime_error("picture block cannot be parsed");
        }
        comment->addPicture(picture);
    }
    if (!file->save())
        throw std::runtime_error("pictures could not be stored");
}

QByteArray TagReadback::oggPictureBlock(const QByteArray& image) {
    TagLib::FLAC::Picture picture;
    picture.setType(TagLib::FLAC::Picture::FrontCover);
    picture.setMimeType(image.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
    picture.setData(TagLib::ByteVector(image.constData(), unsigned(image.size())));
    const TagLib::ByteVector bytes = picture.render();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
