#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The file and folder dialogs the imports open. Tests put their own answers
// in its place; the program uses WidgetImportDialogs.
class ImportDialogs {
public:
    virtual ~ImportDialogs() = default;

    // Several existing files whose extension is in `extensions` (lower case,
    // no dot); empty when the dialog was cancelled. Entries that are not
    // local files are left out by the implementation.
    virtual QCoro::Task<std::optional<QStringList>> pickFiles(QStringList extensions) = 0;
    // One folder; empty when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
};
