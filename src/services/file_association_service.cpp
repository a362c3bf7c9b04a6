/*
 * Decides by file extension alone whether a path names a playable file: extensionOf takes the
 * lower-cased text after the last dot, and both checks look it up in two fixed lists that are
 * built once, on first use.
 */
#include "services/file_association_service.h"

const QStringList& FileAssociationService::audioExtensions() {
    static const QStringList set{"mp3", "wav", "flac", "aac", "ogg", "oga", "opus", "m4a", "wma", "aiff", "aif"};
    return set;
}

const QStringList& FileAssociationService::videoExtensions() {
    static const QStringList set{"mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v",
                                 "mpg", "mpeg", "ts", "mts", "m2ts", "vob", "ogv"};
    return set;
}

QString FileAssociationService::extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // With no dot, the whole path is compared, so "README" is looked up as "readme". A dot in a
    // folder name also counts: "/a.b/c" yields "b/c", which matches nothing.
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

bool FileAssociationService::isSupportedFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString ext = extensionOf(path);
    return audioExtensions().contains(ext) || videoExtensions().contains(ext);
}

bool FileAssociationService::isVideoFile(const QString& path) {
    if (path.isEmpty())
        return false;
    return videoExtensions().contains(extensionOf(path));
}
