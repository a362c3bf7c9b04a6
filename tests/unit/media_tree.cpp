#include "media_tree.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/fileref.h>
#include <taglib/flacpicture.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace MediaTree {

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed:" << args.join(' ') << p.readAll();
        return false;
    }
    return true;
}

QByteArray makeCover(const QString& path) {
    if (!ffmpeg({"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1", path}))
        return {};
    return readBytes(path);
}

bool makeAudio(const QString& path, const QStringList& metadata, const QString& cover) {
    QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    if (!cover.isEmpty())
        args += {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"};
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "mp3")
        args += {"-id3v2_version", "3"};
    else if (ext == "ogg")
        args += {"-c:a", "libvorbis"};
    for (const QString& pair : metadata)
        args += {"-metadata", pair};
    args += path;
    return ffmpeg(args);
}

bool makeVideo(const QString& path) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=32x32:rate=5", path});
}

bool addPicture(const QString& path, const QByteArray& jpeg) {
    const QByteArray name = QFile::encodeName(path);
    const TagLib::ByteVector data(jpeg.constData(), unsigned(jpeg.size()));
    if (path.endsWith(".wma", Qt::CaseInsensitive)) {
        TagLib::ASF::File file(name.constData());
        if (!file.isValid() || !file.tag())
            return false;
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setMimeType("image/jpeg");
        picture.setPicture(data);
        file.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        return file.save();
    }
    TagLib::Ogg::Vorbis::File file(name.constData());
    if (!file.isValid() || !file.tag())
        return false;
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/jpeg");
    picture->setData(data);
    file.tag()->addPicture(picture);
    return file.save();
}

bool setProperty(const QString& path, const QString& key, const QString& value) {
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData(), false);
    if (ref.isNull())
        return false;
    TagLib::PropertyMap map = ref.file()->properties();
    map.replace(TagLib::String(key.toUtf8().constData(), TagLib::String::UTF8),
                TagLib::StringList(TagLib::String(value.toUtf8().constData(), TagLib::String::UTF8)));
    ref.file()->setProperties(map);
    return ref.save();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace MediaTree
