#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Offers the player for the supported file types on freedesktop systems: one
// desktop entry in the user's applications folder whose MimeType= lists
// every supported type. The user's default handlers are left alone (no
// mimeapps.list change), so the player only joins the "Open with" lists.
class DesktopEntryRegistration {
public:
    static QString fileName(); // "com.marrowleaf.sonavell.desktop"
    // $XDG_DATA_HOME/applications (~/.local/share/applications).
    static QString defaultApplicationsDir();

    // The MIME types of the extensions, audio/ and video/ ones only, in the
    // order of the extensions, each once.
    static QStringList mimeTypes(const QStringList& extensions);
    // The entry's text for `programPath`.
    static QString entryText(const QString& programPath, const QStringList& mimeTypes);
    // One argument of an Exec line: quoted and escaped so that the launcher
    // hands the exact text back.
    static QString execArgument(const QString& argument);

    // Write (atomically) or remove the entry, then refresh the folder's MIME
    // cache. Failures are thrown as SonavellError.
    static QCoro::Task<> install(QString applicationsDir, QString programPath, QStringList mimeTypes);
    static QCoro::Task<> remove(QString applicationsDir);

private:
    static QCoro::Task<> _refreshCache(QString applicationsDir);
};
