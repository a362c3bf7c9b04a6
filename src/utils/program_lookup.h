#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The search both program locators share: each candidate is a list of path
// parts joined to `folder`; the first that names an existing file wins.
namespace ProgramLookup {
std::optional<QString> firstExisting(const QString& folder, const QList<QStringList>& candidates);
// The executable suffix of this platform: ".exe" on Windows, none elsewhere.
QString executable(const QString& name);
// The development tree's platform folder name.
QString platformFolder();
} // namespace ProgramLookup
