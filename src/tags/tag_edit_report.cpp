/*
 * Groups the reasons that writes gave, and turns them into the closing toast text of at most
 * maxReasons sentences plus a count of the rest.
 */
#include "tags/tag_edit_report.h"

#include <QFileInfo>

void TagEditReport::add(const QString& path, const WriteResult& result) {
    if (!result.reason || result.reason->isEmpty())
        return;
    // Files are grouped by exact reason text, in the order each reason first appeared.
    for (auto& [reason, files] : _files)
        if (reason == *result.reason) {
            files << path;
            return;
        }
    _files.append({*result.reason, {path}});
}

QString TagEditReport::text() const {
    QString out;
    int others = 0;
    for (qsizetype i = 0; i < _files.size(); ++i) {
        const auto& [reason, files] = _files[i];
        // Reasons past the third are counted only by their files: two more reasons with 2 and 1
        // files add " 3 more not written for other reasons."
        if (i >= maxReasons) {
            others += int(files.size());
            continue;
        }
        const QString who = files.size() == 1 ? QFileInfo(files.front()).fileName()
                                              : QStringLiteral("%1 files").arg(files.size());
        out += QLatin1Char(' ') + who + QStringLiteral(": ") + reason + QLatin1Char('.');
    }
    if (others > 0)
        out += QStringLiteral(" %1 more not written for other reasons.").arg(others);
    return out;
}
