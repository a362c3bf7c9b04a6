#pragma once

#include "library/track.h"
#include "widgets/ui/ztable/ztable_row_source.h"

#include <QString>

// What the library table shows of a track and how it orders tracks: cell
// texts, sort keys and the search rule. Pure functions of a track, except the
// file sizes, which come from one cache for the whole run.
class LibraryCells {
public:
    // The last piece of the path after turning every "\" into "/".
    static QString fileNameOf(const QString& path);
    // The title when present and not empty, else the file name.
    static QString titleOf(const Track& track);
    // The text after the last "." of the file name, lower-cased; empty
    // without a dot (a dot in a folder name does not count).
    static QString ext(const QString& path);
    // "—" below 1 byte, then B, KB (one decimal) and MB (one decimal).
    static QString fmtSize(qint64 bytes);
    // The file's length, read on the first request for a path and kept for
    // the run; 0 when it cannot be read (missing file, stream link). For a
    // drawn cell: it may read the file system on the calling thread.
    static qint64 rawFileSize(const QString& path);

    // Every character of the query, in order, found in the text after the
    // previous one; letter case ignored, an empty query matches all.
    static bool fuzzyMatch(const QString& text, const QString& query);
    // The same on texts already lower-cased, for prepared search texts.
    static bool fuzzyMatchLowered(const QString& text, const QString& query);
    // The same match started at `from`: where the match of the query's last
    // character ended (its index + 1), `from` for an empty query, -1 when the
    // query is not found in order. The greedy match of a longer query runs
    // through that of its prefix, so typing can continue from it.
    static qsizetype fuzzyMatchFrom(QStringView text, QStringView query, qsizetype from);

    // The text of one cell; rowIndex is the row's display position.
    static QString cellText(const Track& track, const QString& columnId, int rowIndex);
    // What a track contributes to a sort by the column: prepared once per
    // row, so that comparisons never transform text. A length not yet in the
    // file-size cache counts as 0 (nothing is read here).
    static ZTableSortKey sortKey(const Track& track, const QString& columnId);
    // Ascending order of two sort keys: number first, then UTF-16 text.
    static int compareKeys(const ZTableSortKey& a, const ZTableSortKey& b);
    // Ascending order of two tracks by a column (negative, 0, positive).
    static int compare(const Track& a, const Track& b, const QString& columnId);
};
