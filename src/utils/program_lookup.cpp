/*
 * Locates helper programs under a folder. firstExisting joins each candidate's parts, cleans the
 * path and returns the first regular file, written in native separators. executable and
 * platformFolder supply the file-name suffix and folder name for the build platform.
 */
#include "utils/program_lookup.h"

#include <QDir>
#include <QFileInfo>

namespace ProgramLookup {

std::optional<QString> firstExisting(const QString& folder, const QList<QStringList>& candidates) {
    for (const QStringList& parts : candidates) {
        QString path = folder;
        for (const QString& part : parts)
            path += QLatin1Char('/') + part;
        path = QDir::cleanPath(path);
        if (QFileInfo(path).isFile())
            return QDir::toNativeSeparators(path);
    }
    return std::nullopt;
}

QString executable(const QString& name) {
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

QString platformFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace ProgramLookup
