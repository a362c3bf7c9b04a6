#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Recursive folder listings for the imports. Plain functions over the file
// system, safe to run on a pool thread.
namespace FolderScan {

// Folder path -> the accepted files directly in it, folders in the order of
// their first file, files in listing order (by name, files before the
// sub-folders of the same folder). Links are followed; a folder reached a
// second time (a link cycle, or two links to one folder) is not listed again.
// A folder that cannot be read contributes nothing. An entry whose name is
// not text (Linux names are bytes) is listed by a link to it, made in
// linkFolder() and named like the entry with U+FFFD in place of the bytes
// that are not text; where no link can be made it is left out, with a warning.
using FolderMap = QList<std::pair<QString, QStringList>>;
FolderMap byDir(const QString& root, const std::function<bool(const QString&)>& accept);

// Where the links of entries whose names are not text are made.
QString linkFolder();

// Every accepted file below `root`, sorted by code units.
QStringList files(const QString& root, const std::function<bool(const QString&)>& accept);

// Appends `more` to `into`: a folder already present gets the new files after
// its own.
void merge(FolderMap& into, const FolderMap& more);

} // namespace FolderScan
