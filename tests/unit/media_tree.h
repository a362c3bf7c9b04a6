#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Small media files made by ffmpeg at test time, for the tag and import tests.
namespace MediaTree {

// Runs ffmpeg quietly with `args` (input options and output included); false
// when it fails or is missing.
bool ffmpeg(const QStringList& args);

// The file's title tag as ffprobe reads it, a reader independent of ours;
// empty when it has none.
QString probedTitle(const QString& path);

// A tiny JPEG (16x16) at `path`; returns its bytes, empty on failure.
QByteArray makeCover(const QString& path);

// One second of sine as `path` (format from the extension), with the
// metadata pairs given ("key=value") and, when `cover` is not empty, that
// picture attached.
bool makeAudio(const QString& path, const QStringList& metadata = {}, const QString& cover = {});

// One second of a small test picture with no audio (any video container).
bool makeVideo(const QString& path);

// Adds a picture the way the format keeps them where ffmpeg cannot: a
// picture block in an Ogg Vorbis comment, a WM/Picture attribute in ASF.
bool addPicture(const QString& path, const QByteArray& jpeg);

// Sets one tag field by its generic name ("COMMENT") through TagLib, for
// fields that ffmpeg renames on the way in.
bool setProperty(const QString& path, const QString& key, const QString& value);

// `count` copies of one tiny WAV (a twentieth of a second, 8 kHz mono) in
// `folder`, named stem0000.wav, stem0001.wav...; the paths in name order,
// empty on failure. Large imports use them: a few hundred bytes each.
QStringList tinyWavs(const QString& folder, int count, const QString& stem = QStringLiteral("t"));

// Puts an ID3v2.3 tag with `frames` (each a frame id and its body, the body
// as it goes into the file) before the audio of `path`, an MP3 without one.
// A body of no bytes makes a frame of size 0, which a careful reader skips.
bool prependId3v23(const QString& path, const QList<QPair<QByteArray, QByteArray>>& frames);
// An ID3v2 text frame's body: Latin-1 `text` after its encoding byte.
QByteArray id3TextBody(const QByteArray& text);

// Puts an APPLICATION metadata block of length 0 right after the STREAMINFO
// block of the FLAC file `path`: legal to skip, yet a strict reader gives up
// on the whole file.
bool insertEmptyFlacBlock(const QString& path);

bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

} // namespace MediaTree
