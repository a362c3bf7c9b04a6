/*
 * Registers the player with freedesktop desktops through one desktop entry file. mimeTypes maps
 * extensions to audio/ and video/ types using Qt's MIME database. entryText builds the entry, with
 * its Exec program quoted by execArgument. install writes the entry atomically through QSaveFile
 * and remove deletes it. Both then run update-desktop-database on the folder, so the change shows
 * up without waiting for the desktop.
 */
#include "desktop/desktop_entry_registration.h"

#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

#include <memory>

namespace {
// Applies separately to the start and to the end of the refresh tool. A stuck tool can therefore
// hold a caller for up to twice this, plus the one-second wait after the kill.
constexpr int cacheRefreshTimeoutMs = 10000;
}

QString DesktopEntryRegistration::fileName() {
    return QStringLiteral("com.marrowleaf.sonavell.desktop");
}

QString DesktopEntryRegistration::defaultApplicationsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications");
}

QStringList DesktopEntryRegistration::mimeTypes(const QStringList& extensions) {
    QMimeDatabase db;
    QStringList out;
    for (const QString& ext : extensions) {
        // A placeholder base name lets the database match on the extension alone. One extension
        // can yield several types, and each new one is appended in the order found.
        for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("file.") + ext)) {
            const QString name = type.name();
            // ".ts" is also a translation source and ".vob" may be listed
            // under application/: only media types belong to a player.
            if ((name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) &&
                !out.contains(name))
                out << name;
        }
    }
    return out;
}

// Two escape layers are applied in turn. For /a/$b%c the Exec quoting gives "/a/\$b%%c", and the
// string escape then doubles the backslash to "/a/\\$b%%c".
QString DesktopEntryRegistration::execArgument(const QString& argument) {
    // Inside a quoted argument ", `, $ and \ take a backslash; "%" is a field
    // code unless doubled.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The value itself is a desktop-entry string, whose own escape for a
    // backslash comes on top.
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString DesktopEntryRegistration::entryText(const QString& programPath, const QStringList& mimeTypes) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Sonavell\n");
    text += QStringLiteral("GenericName=Media Player\n");
    text += QStringLiteral("Comment=Play music and video files\n");
    // %F after the closing quote lets the launcher pass any number of selected files as separate
    // arguments.
    text += QStringLiteral("Exec=") + execArgument(programPath) + QStringLiteral(" %F\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=AudioVideo;Audio;Video;Player;\n");
    // Each type is followed by a semicolon. An empty list gives MimeType=; and the entry then
    // claims no types.
    text += QStringLiteral("MimeType=") + mimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    return text;
}

QCoro::Task<> DesktopEntryRegistration::install(QString applicationsDir, QString programPath,
                                                QStringList mimeTypes) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(applicationsDir))
        throw SonavellError(QStringLiteral("Cannot create ") + applicationsDir);
    QSaveFile file(applicationsDir + QLatin1Char('/') + fileName());
    if (!file.open(QIODevice::WriteOnly))
        throw SonavellError(file.errorString());
    file.write(entryText(programPath, mimeTypes).toUtf8());
    // The temporary file replaces the entry only on commit. On any failure the previous entry, if
    // any, stays as it was.
    if (!file.commit())
        throw SonavellError(file.errorString());
    co_await _refreshCache(applicationsDir);
}

QCoro::Task<> DesktopEntryRegistration::remove(QString applicationsDir) {
    QFile file(applicationsDir + QLatin1Char('/') + fileName());
    // A missing entry is not an error and triggers no cache refresh.
    if (file.exists()) {
        if (!file.remove())
            throw SonavellError(file.errorString());
        co_await _refreshCache(applicationsDir);
    }
}

QCoro::Task<> DesktopEntryRegistration::_refreshCache(QString applicationsDir) {
    // The MIME cache makes the entry show up at once; without the tool the
    // desktop rebuilds it on its own later, so its absence is no error.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty())
        co_return;
    // The process lives on the heap so it survives the suspensions below. It is destroyed when the
    // coroutine ends, after any kill.
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(tool, {QStringLiteral("-q"), applicationsDir});
    auto p = qCoro(*process);
    // A start that fails at once leaves the process NotRunning, so waiting is skipped; a start
    // that never completes is also left alone.
    if (process->state() == QProcess::NotRunning ||
        !co_await p.waitForStarted(std::chrono::milliseconds(cacheRefreshTimeoutMs)))
        co_return;
    // On timeout the tool is killed and then waited for synchronously for up to one second, so the
    // QProcess is not destroyed while its child still runs.
    if (!co_await p.waitForFinished(std::chrono::milliseconds(cacheRefreshTimeoutMs))) {
        process->kill();
        process->waitForFinished(1000);
    }
}
