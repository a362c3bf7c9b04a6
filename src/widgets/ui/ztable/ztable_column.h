#pragma once

#include <QString>

// One column the table can show: its id (also its key in the stored layout),
// header title and width in logical pixels. The table's visible columns are
// copies of these whose width alone changes.
struct ZTableColumn {
    QString id;
    QString title;
    double width = 0;

    bool operator==(const ZTableColumn&) const = default;
};
