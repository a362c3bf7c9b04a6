#pragma once

#include <QString>
#include <QUrl>

// What a row contributes to one sort: prepared once per row and sort (a
// lower-cased title, a number), so comparisons never transform text.
struct ZTableSortKey {
    QString text;
    double number = 0;
};

// The owner's rows, seen by the table through indices into the owner's list
// (the caller's order). The table keeps no copy of a row; it asks for what a
// visible cell or a sort needs. Keys must be unique among the rows.
class ZTableRowSource {
public:
    virtual ~ZTableRowSource() = default;

    virtual int rowCount() const = 0;
    virtual QString key(int row) const = 0;
    // Text of a text cell; displayIndex is the row's display position.
    virtual QString cellText(int row, const QString& columnId, int displayIndex) const = 0;
    virtual ZTableSortKey sortKey(int row, const QString& columnId) const = 0;
    // Negative, zero or positive. The default orders by number, then by text.
    virtual int compare(const ZTableSortKey& a, const ZTableSortKey& b, const QString& columnId) const;
    virtual QString title(int row) const = 0;
    virtual bool isFavorite(int row) const = 0;
    // Empty when the row has no artwork.
    virtual QUrl artworkUrl(int row) const = 0;
};
