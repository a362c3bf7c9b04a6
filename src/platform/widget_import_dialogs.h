#pragma once

#include "platform/import_dialogs.h"

// The desktop's file dialogs through QFileDialog, opened without a title and
// awaited without a nested event loop. Needs the program to run a
// QApplication; under a plain QGuiApplication every dialog counts as
// cancelled (with a warning) instead of aborting.
class WidgetImportDialogs : public ImportDialogs {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> pickFolder() override;
    // One existing file whose extension is in `extensions`, the dialog
    // opening in `folder` when that is given; empty when cancelled.
    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions, QString folder = {});
};
