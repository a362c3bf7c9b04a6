/*
 * Turns a track into the library table's cell text, search matches and sort keys, chosen by column
 * id. cellText gives display strings with a dash for absent values. sortKey gives a ZTableSortKey
 * whose number part is compared before its text part, and compare applies both to one column. File
 * sizes come from the registry's FileSizeCache: drawing reads and keeps one length at once, while
 * sorting uses only lengths already cached.
 */
#include "modules/main/library/library_cells.h"

#include "modules/main/library/file_size_cache.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"
#include "utils/utilities.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Shown for any absent value, any unknown column and any size below one byte.
const QString dash = QStringLiteral("\u2014");

QString valueOrDash(const std::optional<QString>& value) { return value ? *value : dash; }

QString numberOrDash(const std::optional<int>& value) { return value ? QString::number(*value) : dash; }

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

} // namespace

QString LibraryCells::fileNameOf(const QString& path) { return MediaFiles::baseName(path); }

QString LibraryCells::titleOf(const Track& track) {
    // An empty title counts as missing, so the file's base name is shown instead.
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return fileNameOf(track.path);
}

QString LibraryCells::ext(const QString& path) { return MediaFiles::extension(path); }

// For example, 512 gives "512 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". Zero and
// negative sizes give the dash.
QString LibraryCells::fmtSize(qint64 bytes) {
    if (bytes < 1)
        return dash;
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576)
        return oneDecimal(double(bytes) / 1048576.0) + QStringLiteral(" MB");
    return oneDecimal(double(bytes) / 1024.0) + QStringLiteral(" KB");
}

qint64 LibraryCells::rawFileSize(const QString& path) {
    // When the length is not cached, it is read on the UI thread, so the first draw of a size cell
    // may touch the file system.
    return ServiceRegistry::get<FileSizeCache>()->lengthNow(path);
}

bool LibraryCells::fuzzyMatch(const QString& text, const QString& query) {
    return fuzzyMatchLowered(text.toLower(), query.toLower());
}

bool LibraryCells::fuzzyMatchLowered(const QString& text, const QString& query) {
    return fuzzyMatchFrom(text, query, 0) >= 0;
}

// One pass over the text, taking the query's characters as they come: the
// same greedy match as finding each character after the previous one, at a
// fraction of the cost of a search call per character (a keystroke tests
// every shown row).
qsizetype LibraryCells::fuzzyMatchFrom(QStringView text, QStringView query, qsizetype from) {
    // An empty query matches at the start position.
    if (query.isEmpty())
        return from;
    const char16_t* q = query.utf16();
    const char16_t* const qEnd = q + query.size();
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    // Each text character equal to the next query character consumes it, and the result is the
    // index just past the last match. For text "abcabc", query "cb" matches c at 2 and b at 4,
    // giving 5. Characters compare exactly, which is why fuzzyMatch lowercases both sides first. A
    // start past the end is clamped, so nothing matches.
    for (const char16_t* t = begin + std::min(from, text.size()); t != end; ++t)
        if (*t == *q && ++q == qEnd)
            return t - begin + 1;
    return -1;
}

QString LibraryCells::cellText(const Track& t, const QString& id, int rowIndex) {
    if (id == QLatin1String("#"))
        return QString::number(rowIndex + 1);
    if (id == QLatin1String("favorite"))
        return {};
    if (id == QLatin1String("title"))
        return titleOf(t);
    if (id == QLatin1String("artist"))
        return valueOrDash(t.artist);
    if (id == QLatin1String("album"))
        return valueOrDash(t.album);
    if (id == QLatin1String("genre"))
        return valueOrDash(t.genre);
    if (id == QLatin1String("key"))
        return valueOrDash(t.trackKey);
    if (id == QLatin1String("composer"))
        return valueOrDash(t.composer);
    if (id == QLatin1String("comment"))
        return valueOrDash(t.comment);
    if (id == QLatin1String("year"))
        return numberOrDash(t.year);
    if (id == QLatin1String("bpm"))
        return t.tempo ? QString::number(qint64(std::llround(*t.tempo))) : dash;
    if (id == QLatin1String("playcount"))
        return t.playCount >= 1 ? QString::number(t.playCount) : dash;
    if (id == QLatin1String("filename"))
        return fileNameOf(t.path);
    if (id == QLatin1String("filetype")) {
        const QString e = ext(t.path);
        return e.isEmpty() ? dash : e.toUpper();
    }
    if (id == QLatin1String("filesize"))
        return fmtSize(rawFileSize(t.path));
    if (id == QLatin1String("tracknumber"))
        return numberOrDash(t.trackNumber);
    if (id == QLatin1String("discnumber"))
        return numberOrDash(t.discNumber);
    if (id == QLatin1String("samplerate")) {
        if (!t.sampleRate)
            return dash;
        const int rate = *t.sampleRate;
        // Whole kHz values drop the decimal: 44100 gives "44.1 kHz" and 48000 gives "48 kHz".
        const QString khz = rate % 1000 == 0 ? QString::number(rate / 1000) : oneDecimal(rate / 1000.0);
        return khz + QStringLiteral(" kHz");
    }
    if (id == QLatin1String("bitrate"))
        return t.bitrate ? QString::number(*t.bitrate) + QStringLiteral(" kbps") : dash;
    if (id == QLatin1String("duration"))
        return t.duration ? formatDuration(std::chrono::seconds(*t.duration)) : dash;
    return dash;
}

ZTableSortKey LibraryCells::sortKey(const Track& t, const QString& id) {
    // An absent text sorts as an empty string and an absent number as 0, so missing values group
    // with empty and zero ones.
    const auto text = [](const std::optional<QString>& v) { return ZTableSortKey{v.value_or(QString()), 0}; };
    const auto number = [](const std::optional<int>& v) { return ZTableSortKey{{}, double(v.value_or(0))}; };
    if (id == QLatin1String("title"))
        return {titleOf(t).toLower(), 0};
    if (id == QLatin1String("artist"))
        return text(t.artist);
    if (id == QLatin1String("album"))
        return text(t.album);
    if (id == QLatin1String("genre"))
        return text(t.genre);
    if (id == QLatin1String("key"))
        return text(t.trackKey);
    if (id == QLatin1String("composer"))
        return text(t.composer);
    if (id == QLatin1String("comment"))
        return text(t.comment);
    if (id == QLatin1String("filename"))
        return {fileNameOf(t.path), 0};
    if (id == QLatin1String("filetype"))
        return {ext(t.path), 0};
    if (id == QLatin1String("year"))
        return number(t.year);
    if (id == QLatin1String("tracknumber"))
        return number(t.trackNumber);
    if (id == QLatin1String("discnumber"))
        return number(t.discNumber);
    if (id == QLatin1String("samplerate"))
        return number(t.sampleRate);
    if (id == QLatin1String("bitrate"))
        return number(t.bitrate);
    if (id == QLatin1String("duration"))
        return number(t.duration);
    if (id == QLatin1String("bpm"))
        return {{}, t.tempo.value_or(0)};
    if (id == QLatin1String("playcount"))
        return {{}, double(t.playCount)};
    if (id == QLatin1String("filesize"))
        return {{}, double(ServiceRegistry::get<FileSizeCache>()->cached(t.path).value_or(0))};
    if (id == QLatin1String("favorite"))
        return {{}, t.isFavorite ? 0.0 : 1.0};
    return {};
}

int LibraryCells::compareKeys(const ZTableSortKey& a, const ZTableSortKey& b) {
    // Text keys all carry number 0 and number keys carry empty text, so each column is really
    // compared by one part. An unknown column gives equal keys.
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int LibraryCells::compare(const Track& a, const Track& b, const QString& columnId) {
    return compareKeys(sortKey(a, columnId), sortKey(b, columnId));
}
