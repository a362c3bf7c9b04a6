#include "library/folder_scan.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace FolderScan {

FolderMap byDir(const QString& root, const std::function<bool(const QString&)>& accept) {
    FolderMap map;
    QHash<QString, qsizetype> slot;
    QSet<QString> visited; // canonical paths of the folders listed so far
    QStringList pending{QDir::cleanPath(root)};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (canonical.isEmpty() || visited.contains(canonical))
            continue;
        visited.insert(canonical);

        const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        QStringList subfolders;
        for (const QFileInfo& entry : entries) {
            const QString path =
                (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + entry.fileName();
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
