/*
 * Makes small media files for tests in three ways. It runs ffmpeg and ffprobe as child processes,
 * edits tags through TagLib, and writes bytes by hand where a file must have an exact layout. Most
 * builders report success as a bool and write to the given path. writeBytes and readBytes sit
 * under the byte-level helpers. An empty result from readBytes stands for both failure and an
 * empty file.
 */
#include "media_tree.h"

#include <QDir>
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
    // "-v error" keeps ffmpeg quiet except for errors, "-nostdin" stops it waiting on input, and
    // "-y" overwrites the output. Errors arrive on the merged channel and are logged below.
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + args);
    // A missing ffmpeg also ends up here, because waitForFinished returns false when the process
    // never started.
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
    // One 16x16 red frame; ffmpeg picks the image format from the path's extension.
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
    // The output path goes last, after all output options.
    args += path;
    return ffmpeg(args);
}

bool makeVideo(const QString& path) {
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=32x32:rate=5", path});
}

bool addPicture(const QString& path, const QByteArray& jpeg) {
    const QByteArray name = QFile::encodeName(path);
    const TagLib::ByteVector data(jpeg.constData(), unsigned(jpeg.size()));
    // Chosen by extension: ".wma" goes through ASF, and any other path is opened as Ogg Vorbis.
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

bool prependId3v23(const QString& path, const QList<QPair<QByteArray, QByteArray>>& frames) {
    QByteArray body;
    for (const auto& [id, data] : frames) {
        body += id;
        // Frame size as 4 big-endian bytes; an empty body gives size 0.
        for (int shift = 24; shift >= 0; shift -= 8)
            body += char((data.size() >> shift) & 0xff);
        body += QByteArray(2, '\0'); // flags
        body += data;
    }
    body += QByteArray(64, '\0'); // padding
    QByteArray tag("ID3\x03\x00\x00", 6);
    // Tag size in four 7-bit groups (ID3v2 syncsafe). A body of 100 bytes gives 0,0,0,100, and 200
    // gives 0,0,1,72.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char((body.size() >> shift) & 0x7f);
    const QByteArray audio = readBytes(path);
    // An unreadable or empty file is left untouched and reported as failure.
    return !audio.isEmpty() && writeBytes(path, tag + body + audio);
}

QByteArray id3TextBody(const QByteArray& text) {
    return QByteArray(1, '\0') + text;
}

bool insertEmptyFlacBlock(const QString& path) {
    QByteArray bytes = readBytes(path);
    // "fLaC", then STREAMINFO: a 4-byte header and 34 bytes, not the last block.
    if (!bytes.startsWith("fLaC") || bytes.size() < 42 || (bytes[4] & 0x80))
        return false;
    // Offset 42 = 4-byte "fLaC" + 4-byte block header + 34-byte STREAMINFO.
    bytes.insert(42, QByteArray("\x02\x00\x00\x00", 4));
    return writeBytes(path, bytes);
}

bool setProperty(const QString& path, const QString& key, const QString& value) {
    const QByteArray name = QFile::encodeName(path);
    // false skips reading audio properties; only tags are needed.
    TagLib::FileRef ref(name.constData(), false);
    if (ref.isNull())
        return false;
    TagLib::PropertyMap map = ref.file()->properties();
    map.replace(TagLib::String(key.toUtf8().constData(), TagLib::String::UTF8),
                TagLib::StringList(TagLib::String(value.toUtf8().constData(), TagLib::String::UTF8)));
    ref.file()->setProperties(map);
    return ref.save();
}

QString probedTitle(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "format_tags=title", "-of", "default=nw=1:nk=1", path});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList tinyWavs(const QString& folder, int count, const QString& stem) {
    // A 16-bit PCM WAV written by hand: header, then a square wave.
    constexpr quint32 rate = 8000, samples = rate / 20;
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + samples * 2);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Byte rate = 8000 samples × 2 bytes; then block align 2 and 16 bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        u16((i / 10) % 2 ? 0x2000 : 0xe000);

    QStringList paths;
    if (!QDir().mkpath(folder))
        return {};
    for (int i = 0; i < count; ++i) {
        // i=7 with stem "t" gives "t0007.wav"; zero-padding keeps name order equal to index order
        // up to 9999.
        const QString path = QStringLiteral("%1/%2%3.wav").arg(folder, stem).arg(i, 4, 10, QLatin1Char('0'));
        // Any failed write returns an empty list, even though earlier copies stay on disk.
        if (!writeBytes(path, wav))
            return {};
        paths << path;
    }
    return paths;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only if every byte was written; Truncate replaces any earlier content.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace MediaTree
