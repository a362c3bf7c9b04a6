/*
 * The default sort order of two row keys: by number first, then by text, for every column.
 */
#include "widgets/ui/ztable/ztable_row_source.h"

int ZTableRowSource::compare(const ZTableSortKey& a, const ZTableSortKey& b, const QString&) const {
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    // Only when the numbers are equal does the text decide, with QString's case-sensitive
    // comparison.
    return a.text.compare(b.text);
}
