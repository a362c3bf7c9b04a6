/*
 * Uses Python's mutagen library through a system python3 to write a fixed tag set into audio files
 * and to read every tag back as JSON, giving tests a reader independent of the player. Both jobs
 * are Python scripts embedded as strings and passed with -c; runPython runs them with a 60 s limit
 * and returns standard output. python() locates the interpreter once and caches an empty result
 * when mutagen cannot be imported, after which every call here fails.
 */
#include "mutagen_tool.h"

#include <QDebug>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace MutagenTool {
namespace {

// Takes kind, file path and cover PNG path from argv. mp3 gets an ID3v2.3 tag, AIFF and WAV an
// ID3v2.3 tag inside the file; FLAC, Ogg and Opus get Vorbis comments with two artist values and
// an embedded picture; m4a gets MP4 atoms and a PNG cover; wma gets ASF attributes. An unknown
// kind exits non-zero, which runPython reports as failure.
const char* const addTagsScript = R"PY(
import base64, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TDRC, TRCK, TBPM, COMM, TXXX, APIC, TCOM
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.aiff import AIFF
from mutagen.wave import WAVE
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFQWordAttribute

kind, path, cover = sys.argv[1:4]
png = open(cover, "rb").read()

def id3_frames(t):
    t.add(TIT2(encoding=3, text="Old Title"))
    t.add(TPE1(encoding=3, text="Old Artist"))
    t.add(TALB(encoding=3, text="Old Album"))
    t.add(TCON(encoding=3, text="Old Genre"))
    t.add(TDRC(encoding=3, text="2001"))
    t.add(TRCK(encoding=3, text="3/12"))
    t.add(TBPM(encoding=3, text="128"))
    t.add(TCOM(encoding=3, text="Old Composer"))
    t.add(COMM(encoding=3, lang="eng", desc="", text="Old comment"))
    t.add(TXXX(encoding=3, desc="CUSTOM", text="Old custom value"))
    t.add(APIC(encoding=3, mime="image/png", type=3, desc="front", data=png))

def picture():
    p = Picture()
    p.type, p.mime, p.desc, p.data = 3, "image/png", "front", png
    return p

if kind == "mp3":
    t = ID3()
    id3_frames(t)
    t.save(path, v2_version=3)
elif kind in ("aiff", "wav"):
    f = AIFF(path) if kind == "aiff" else WAVE(path)
    f.add_tags()
    id3_frames(f.tags)
    f.save(v2_version=3)
elif kind == "flac":
    f = FLAC(path)
    f["TITLE"], f["ARTIST"], f["ALBUM"] = "Old Title", ["Old First Artist", "Old Second Artist"], "Old Album"
    f["GENRE"], f["DATE"], f["TRACKNUMBER"] = "Old Genre", "2001", "3"
    f["COMPOSER"], f["COMMENT"], f["CUSTOM"] = "Old Composer", "Old comment", "Old custom value"
    f["REPLAYGAIN_TRACK_GAIN"] = "-6.00 dB"
    f.add_picture(picture())
    f.save()
elif kind in ("ogg", "opus"):
    f = OggVorbis(path) if kind == "ogg" else OggOpus(path)
    f["TITLE"], f["ARTIST"], f["ALBUM"] = "Old Title", ["Old First Artist", "Old Second Artist"], "Old Album"
    f["COMMENT"], f["COMPOSER"], f["CUSTOM"] = "Old comment", "Old Composer", "Old custom value"
    f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(picture().write()).decode("ascii")]
    f.save()
elif kind == "m4a":
    f = MP4(path)
    f["\xa9nam"], f["\xa9ART"], f["\xa9alb"] = "Old Title", "Old Artist", "Old Album"
    f["\xa9wrt"], f["\xa9cmt"], f["\xa9gen"], f["\xa9day"] = "Old Composer", "Old comment", "Old Genre", "2001"
    f["tmpo"], f["trkn"] = [128], [(3, 12)]
    f["----:com.apple.iTunes:iTunNORM"] = [MP4FreeForm(b" 00000D2B 00000D2B 000040A5")]
    f["covr"] = [MP4Cover(png, imageformat=MP4Cover.FORMAT_PNG)]
    f.save()
elif kind == "wma":
    f = ASF(path)
    f["Title"], f["Author"], f["WM/AlbumTitle"] = "Old Title", "Old Artist", "Old Album"
    f["WM/Composer"], f["Description"], f["WM/Lyrics"] = "Old Composer", "Old comment", "Old la la la"
    f["WM/MCDI"] = [ASFByteArrayAttribute(b"\x01\x02\x03\x04")]
    f["WM/EncodingTime"] = [ASFQWordAttribute(132000000000000000)]
    f.save()
else:
    sys.exit("unknown kind " + kind)
)PY";

// Prints one JSON object mapping each key to a list of strings, dropping empty values and showing
// bytes and pictures as MD5 digests. ID3 frames are keyed by HashKey plus "id3 version"; MP4
// atoms, ASF attributes with their type name, and Vorbis comments upper-cased under "vc:" follow.
// FLAC adds its pictures and every block but padding (1), comments (4) and pictures (6). For RIFF
// or FORM files the top-level chunks, padded to even sizes, are walked, listing LIST/INFO items
// and every chunk but ID3 and audio data. Unreadable files print {}.
const char* const dumpScript = R"PY(
import base64, hashlib, json, struct, sys
import mutagen
from mutagen.id3 import ID3
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.asf import ASF

path = sys.argv[1]
out = {}

def add(key, value):
    if value is None:
        return
    if isinstance(value, (bytes, bytearray)):
        value = "bytes " + hashlib.md5(value).hexdigest()
    value = str(value)
    if value:
        out.setdefault(key, []).append(value)

def pic(mime, kind, desc, data):
    return "%s %d %s %s" % (mime, int(kind), desc, hashlib.md5(data).hexdigest())

def chunks(data):
    if data[:4] == b"RIFF":
        order = "<"
    elif data[:4] == b"FORM":
        order = ">"
    else:
        return
    offset = 12
    while offset + 8 <= len(data):
        name = data[offset:offset + 4].decode("latin-1")
        size = struct.unpack(order + "I", data[offset + 4:offset + 8])[0]
        body = data[offset + 8:offset + 8 + size]
        if name == "LIST" and body[:4] == b"INFO":
            p = 4
            while p + 8 <= len(body):
                item = body[p:p + 4].decode("latin-1")
                length = struct.unpack("<I", body[p + 4:p + 8])[0]
                add("INFO:" + item, body[p + 8:p + 8 + length].split(b"\0")[0].decode("latin-1"))
                p += 8 + length + (length & 1)
        elif name.strip().lower() not in ("id3", "data", "ssnd"):
            add("chunk:" + name, body)
        offset += 8 + size + (size & 1)

f = mutagen.File(path)
if f is None:
    print("{}")
    sys.exit(0)
t = f.tags
if isinstance(t, ID3):
    add("id3 version", "2.%d" % t.version[1])
    for frame in t.values():
        if frame.FrameID == "APIC":
            add(frame.HashKey, pic(frame.mime, frame.type, frame.desc, frame.data))
        elif hasattr(frame, "text"):
            for v in frame.text:
                add(frame.HashKey, v)
        elif hasattr(frame, "data"):
            add(frame.HashKey, frame.data)
        else:
            add(frame.HashKey, repr(frame))
elif isinstance(f, MP4):
    for key, values in t.items():
        for v in values:
            if isinstance(v, MP4Cover):
                add(key, "cover %d %s" % (v.imageformat, hashlib.md5(bytes(v)).hexdigest()))
            elif isinstance(v, MP4FreeForm):
                add(key, bytes(v))
            elif isinstance(v, tuple):
                add(key, "/".join(str(x) for x in v))
            else:
                add(key, v)
elif isinstance(f, ASF):
    for key, v in t:
        value = v.value
        if isinstance(value, str) and not value:
            continue
        add(key, "%s %s" % (type(v).__name__, value if not isinstance(value, bytes) else
                             hashlib.md5(value).hexdigest()))
elif t is not None and hasattr(t, "vendor"):
    add("vendor", t.vendor)
    for key, v in t:
        # Field names of Vorbis comments are case-insensitive.
        if key.upper() == "METADATA_BLOCK_PICTURE":
            p = Picture(base64.b64decode(v))
            add("picture", pic(p.mime, p.type, p.desc, p.data))
        else:
            add("vc:" + key.upper(), v)
if isinstance(f, FLAC):
    for p in f.pictures:
        add("picture", pic(p.mime, p.type, p.desc, p.data))
    for block in f.metadata_blocks:
        if block.code not in (1, 4, 6):
            add("block:%d" % block.code, block.write())
chunks(open(path, "rb").read())
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";

// Standard error stays separate so that only standard output is parsed, and it goes into the
// warning on a failed exit; a run past 60 s is killed and returns false without a warning.
bool runPython(const QStringList& arguments, QByteArray* output) {
    const QString program = python();
    if (program.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "mutagen failed:" << p.readAllStandardError();
        return false;
    }
    // addTags passes null because it needs only the exit status.
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

} // namespace

QString python() {
    // The lambda runs on the first call only, and its answer, an empty string included, is kept
    // for the rest of the run.
    static const QString found = [] {
        // Debian's interpreter, where python3-mutagen is installed.
        const QString path =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (path.isEmpty())
            return QString();
        QProcess p;
        p.start(path, {QStringLiteral("-c"), QStringLiteral("import mutagen")});
        // The interpreter counts only if importing mutagen exits 0 within 30 s.
        return p.waitForFinished(30000) && p.exitCode() == 0 ? path : QString();
    }();
    return found;
}

// With -c the script sees kind, path and cover as sys.argv[1:4].
bool addTags(const QString& kind, const QString& path, const QString& cover) {
    return runPython({QStringLiteral("-c"), QString::fromUtf8(addTagsScript), kind, path, cover}, nullptr);
}

// An empty object when Python failed, when its output is not a JSON object, or when mutagen could
// not open the file, so an empty result alone does not tell which.
QJsonObject dump(const QString& path) {
    QByteArray out;
    if (!runPython({QStringLiteral("-c"), QString::fromUtf8(dumpScript), path}, &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

} // namespace MutagenTool
