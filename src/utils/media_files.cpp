#include "utils/media_files.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The index just past the last '/' or '\'; with neither present both searches give -1 and the name
// starts at 0. For "a\b/c.mp3" the last separator is at 3, so the name starts at 4.
qsizetype nameStart(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

bool isPlaylistIdText(const QString& s) {
    // Two to 64 letters, digits, '_' or '-'; empty text fails, so a missing "list" item yields no
    // identifier.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{2,64}$"));
    return re.match(s).hasMatch();
}

// Links are often pasted without a scheme; QUrl then sees no host at all.
QUrl parseLink(const QString& text) {
    const QString t = text.trimmed();
    QUrl url(t.contains(QLatin1String("://")) ? t : QStringLiteral("https://") + t, QUrl::StrictMode);
    // Failures return an empty QUrl, whose empty host makes youtubeHostKind report None.
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    return url;
}

enum class HostKind { None, Main, NoCookie, Short };

HostKind youtubeHostKind(const QUrl& url) {
    const QString host = url.host().toLower();
    static const QSet<QString> main{QStringLiteral("youtube.com"), QStringLiteral("www.youtube.com"),
                                    QStringLiteral("m.youtube.com"), QStringLiteral("music.youtube.com")};
    if (main.contains(host))
        return HostKind::Main;
    if (host == QLatin1String("youtube-nocookie.com") || host == QLatin1String("www.youtube-nocookie.com"))
        return HostKind::NoCookie;
    if (host == QLatin1String("youtu.be"))
        return HostKind::Short;
    return HostKind::None;
}

} // namespace

namespace MediaFiles {

const QStringList& audioExtensions() {
    static const QStringList set{"mp3",  "wav", "flac", "aac",  "ogg", "oga",
                                 "opus", "m4a", "wma",  "aiff", "aif"};
    return set;
}

const QStringList& videoExtensions() {
    static const QStringList set{"mp4", "mkv",  "avi", "mov", "wmv",  "flv", "webm", "m4v",
                                 "mpg", "mpeg", "ts",  "mts", "m2ts", "vob", "ogv"};
    return set;
}

const QStringList& dialogAudioExtensions() {
    static const QStringList set{"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "aiff"};
    return set;
}

QString extension(const QString& path) {
    const qsizetype start = nameStart(path);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the name's start lies in a folder name. A name that begins with a dot still
    // counts: "/x/.flac" gives "flac".
    return dot < start ? QString() : path.mid(dot + 1).toLower();
}

QString baseName(const QString& path) {
    return path.mid(nameStart(path));
}

QString folderName(const QString& folder) {
    QString p = folder;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Stops at one character, so "/" stays "/" and its base name is empty; "C:\Music\" becomes
    // "C:/Music" and yields "Music".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return baseName(p);
}

namespace {
// Text without any dot is taken as an extension by itself, so a type list
// and a file go through the same test.
QString typeOf(const QString& path) {
    // "song.MP3" gives "mp3" and "FLAC" gives "flac"; dotless text is compared whole, so
    // "/music/mp3" matches no list.
    return path.contains(QLatin1Char('.')) ? extension(path) : path.toLower();
}
} // namespace

bool isSupportedFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString ext = typeOf(path);
    return audioExtensions().contains(ext) || videoExtensions().contains(ext);
}

bool isReadableMediaFile(const QString& path) {
    if (!isSupportedFile(path))
        return false;
    const QFileInfo info(path);
    // A directory carrying a media extension exists but is no regular file, so it fails too.
    return info.isFile() || !info.exists();
}

bool isVideoFile(const QString& path) {
    return !path.isEmpty() && videoExtensions().contains(typeOf(path));
}

bool isAudioFile(const QString& path) {
    return !path.isEmpty() && audioExtensions().contains(typeOf(path));
}

bool isStreamUrl(const QString& path) {
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

bool isHttpUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isYoutubeVideoId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return re.match(id).hasMatch();
}

QString youtubeVideoId(const QString& text) {
    const QUrl url = parseLink(text);
    const HostKind kind = youtubeHostKind(url);
    if (kind == HostKind::None)
        return {};
    // Empty segments are skipped, so "/watch/" and "//watch" both give the single segment "watch".
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    // "youtu.be/abcdefghijk?t=5" gives "abcdefghijk"; no-cookie links use the same branches as the
    // main hosts.
    if (kind == HostKind::Short) {
        id = segments.value(0);
    } else if (segments.value(0) == QLatin1String("watch") && segments.size() == 1) {
        id = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    } else if (segments.size() >= 2) {
        static const QSet<QString> prefixes{QStringLiteral("embed"), QStringLiteral("shorts"),
                                            QStringLiteral("live"), QStringLiteral("v"), QStringLiteral("e")};
        if (prefixes.contains(segments[0]))
            id = segments[1];
    }
    // Every branch's result is checked here, so a "v" value of the wrong length yields empty.
    return isYoutubeVideoId(id) ? id : QString();
}

QString youtubePlaylistId(const QString& text) {
    const QUrl url = parseLink(text);
    if (youtubeHostKind(url) == HostKind::None)
        return {};
    // The "list" item is read whatever the path is.
    const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("list"), QUrl::FullyDecoded);
    return isPlaylistIdText(id) ? id : QString();
}

bool isYoutubeUrl(const QString& url) {
    return !youtubeVideoId(url).isEmpty();
}

bool isYoutubePlaylistUrl(const QString& url) {
    // "watch?v=<id>&list=<pl>" names a video, so it is not a playlist link although it carries a
    // list.
    return !isYoutubeUrl(url) && !youtubePlaylistId(url).isEmpty();
}

QString soundcloudHost() {
    return QStringLiteral("soundcloud.com");
}

bool isSoundcloudUrl(const QString& url) {
    // Unlike parseLink no scheme is added, so "soundcloud.com/x" parses with no host and fails.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString host = parsed.host().toLower();
    const QString site = soundcloudHost();
    return host == site || host == QStringLiteral("www.") + site;
}

bool needsHttpChunking(const QString& url) {
    // A plain substring test anywhere in the text, host not checked.
    return url.contains(QLatin1String("/videoplayback"));
}

} // namespace MediaFiles
