#include "library/folder_scan.h"

#include "platform/raw_file_names.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace FolderScan {

namespace {

// The link standing for `raw` (a full path in bytes whose file name has no
// text form), named `name`: in a folder named after the path, so the same
// file always gets the same link and a second import finds its row. Empty
// when it cannot be made.
QString linkFor(const QByteArray& raw, const QString& name) {
    const QString folder =
        linkFolder() + QLatin1Char('/') +
        QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha1).toHex().left(16));
    if (!QDir().mkpath(folder))
        return {};
    const QString link = folder + QLatin1Char('/') + name;
    if (!RawFileNames::makeLink(raw.toStdString(), QFile::encodeName(link).toStdString()))
        return {};
    return link;
}

// The entries of `dir` that the toolkit's listing leaves out (their names
// are not text), each by its link.
QStringList linkedEntries(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    QStringList links;
    for (const std::string& entry : RawFileNames::list(native.toStdString())) {
        const QByteArray bytes = QByteArray::fromStdString(entry);
        const QString text = QFile::decodeName(bytes); // bytes that are not text show as U+FFFD
        if (QFile::encodeName(text) == bytes)
            continue; // listed by the toolkit
        const QString link = linkFor(native + '/' + bytes, text);
        if (link.isEmpty()) {
            qWarning().noquote() << QStringLiteral("FolderScan: %1/%2 is left out: its name is not text and "
                                                   "no link to it could be made in %3")
                                        .arg(dir, text, linkFolder());
            continue;
        }
        links << link;
    }
    return links;
}

} // namespace

QString linkFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/file-name-links");
}

FolderMap byDir(const QString& root, const std::function<bool(const QString&)>& accept) {
    FolderMap map;
    QHash<QString, qsizetype> slot;
    QSet<QString> visited; // canonical paths of the folders listed so far
    QStringList pending{QDir::cleanPath(root)};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        QString canonical = QFileInfo(dir).canonicalFilePath();
        // A folder whose real path is not text is known by its link.
        if (canonical.contains(QChar::ReplacementCharacter))
            canonical = QDir::cleanPath(dir);
        if (canonical.isEmpty() || visited.contains(canonical))
            continue;
        visited.insert(canonical);

        QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        QStringList paths;
        for (const QFileInfo& entry : std::as_const(entries))
            paths << (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + entry.fileName();
        for (const QString& link : linkedEntries(dir)) {
            entries << QFileInfo(link);
            paths << link;
        }
        QStringList subfolders;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QFileInfo& entry = entries[i];
            const QString& path = paths[i];
            if (entry.isDir()) {
                subfolders << path;
            } else if (entry.isFile() && accept(path)) {
                auto it = slot.constFind(dir);
                if (it == slot.cend()) {
                    it = slot.insert(dir, map.size());
                    map.append({dir, {}});
                }
                map[*it].second << path;
            }
        }
        // Depth first, in name order: the first sub-folder is listed next.
        std::reverse(subfolders.begin(), subfolders.end());
        pending << subfolders;
    }
    return map;
}

QStringList files(const QString& root, const std::function<bool(const QString&)>& accept) {
    QStringList out;
    for (const auto& [folder, paths] : byDir(root, accept))
        out << paths;
    std::sort(out.begin(), out.end());
    return out;
}

void merge(FolderMap& into, const FolderMap& more) {
    for (const auto& [folder, paths] : more) {
        auto it = std::find_if(into.begin(), into.end(), [&](const auto& e) { return e.first == folder; });
        if (it == into.end())
            into.append({folder, paths});
        else
            it->second << paths;
    }
}

} // namespace FolderScan
