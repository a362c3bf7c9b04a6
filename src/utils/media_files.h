#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// Which files and links the player accepts: the supported extension sets, the
// extension and name of a path, and which addresses are streams and which
// service a link belongs to. Pure functions, safe on any thread.
namespace MediaFiles {

// Lower case, no dot, in the order every consumer walks them.
const QStringList& audioExtensions();
const QStringList& videoExtensions();
// The audio file dialog's filter: the common types only, narrower than what
// the player opens.
const QStringList& dialogAudioExtensions();

// The text after the last dot of the file name (the last segment after "/" or
// "\"), lower-cased; empty when the name has no dot. "/x.y/z.FLAC" -> "flac",
// "/music/a.b/track" -> "".
QString extension(const QString& path);
// The last segment after "/" or "\"; empty when the path ends in a separator.
QString baseName(const QString& path);
// Like baseName, but trailing separators are ignored: a folder picked as
// "/music/Rock/" is still named "Rock".
QString folderName(const QString& folder);

// A path or a bare extension ("mp3", "FLAC") of a supported file.
bool isSupportedFile(const QString& path);
// A supported file that is not a FIFO, a device or a socket: whoever opens
// one of those to read its tags waits for its other end, for good. A path
// that is not there at all passes, for whoever opens it to judge.
bool isReadableMediaFile(const QString& path);
bool isVideoFile(const QString& path);
bool isAudioFile(const QString& path);

// A link the player streams rather than opens from disk: the text starts with
// "http://" or "https://" exactly as stored (case matters: stored paths are
// compared as written).
bool isStreamUrl(const QString& path);
// A parsed address the HTTP client may fetch: valid, with a host, http(s) in
// any case. Unlike isStreamUrl this judges the parsed form, not stored text.
bool isHttpUrl(const QUrl& url);

// Video identifier of a watch, short (youtu.be), embed, shorts, live or music
// link on a YouTube host, with or without a scheme; empty when there is none.
QString youtubeVideoId(const QString& url);
// Eleven letters, digits, "-" or "_": the form of a video identifier.
bool isYoutubeVideoId(const QString& id);
// Playlist identifier ("list" on a YouTube host); empty when there is none.
QString youtubePlaylistId(const QString& url);
bool isYoutubeUrl(const QString& url);
// A playlist link that names no single video.
bool isYoutubePlaylistUrl(const QString& url);

QString soundcloudHost(); // "soundcloud.com"
// A link on soundcloud.com or www.soundcloud.com (the only hosts the resolver
// reads tracks from).
bool isSoundcloudUrl(const QString& url);

// Addresses of YouTube's media servers, which throttle a single long read and
// are read in ranges instead.
bool needsHttpChunking(const QString& url);

} // namespace MediaFiles
