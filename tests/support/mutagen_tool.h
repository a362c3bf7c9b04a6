#pragma once

#include <QJsonObject>
#include <QString>

// Debian's python3-mutagen as a tag reader and writer independent of ours:
// it makes the tagged fixtures other programs write, and lists everything a
// file's tags hold, under the file's own names.
namespace MutagenTool {

// Debian's python3 with mutagen; empty when it is missing.
QString python();

// Adds the tags of `kind` to the audio file `path` (made by ffmpeg):
//  "mp3"   ID3v2.3: TIT2 TPE1 TALB TCON TDRC TRCK 3/12 TBPM TCOM, COMM (eng, no description),
//          TXXX CUSTOM, APIC front cover "front" (`cover`, a PNG)
//  "aiff", "wav": the same ID3v2 frames in an ID3 chunk (a WAV keeps its INFO chunk)
//  "flac"  two ARTIST values, TITLE ALBUM GENRE DATE TRACKNUMBER COMPOSER COMMENT, CUSTOM,
//          REPLAYGAIN_TRACK_GAIN, a front-cover picture block
//  "ogg", "opus": TITLE, two ARTIST values, ALBUM COMMENT COMPOSER CUSTOM, a picture
//  "m4a"   ©nam ©ART ©alb ©wrt ©cmt ©gen ©day, tmpo 128, trkn 3/12, iTunNORM, covr
//  "wma"   Title Author WM/AlbumTitle WM/Composer Description WM/Lyrics, WM/MCDI (bytes),
//          WM/EncodingTime (a 64-bit number)
// The old values all begin with "Old ". False when mutagen failed.
bool addTags(const QString& kind, const QString& path, const QString& cover);

// Everything the file's tags hold, as mutagen reads it: each key (the
// frame's, atom's, attribute's or comment's own name; "INFO:xxxx" for RIFF
// INFO items, "chunk:xxxx" for other chunks, "block:N" for FLAC metadata
// blocks) with its values as texts, in order; pictures as
// "<mime> <type> <description> <md5 of the bytes>" under "picture" (FLAC,
// Ogg) or their frame's key; "id3 version" and "vendor". Empty values are
// left out. An empty object when mutagen cannot read the file.
QJsonObject dump(const QString& path);

} // namespace MutagenTool
