/*
 * Registers the program as the handler for audio and video file types, and removes that
 * registration. On Windows a generated PowerShell script is written to a temporary file and run
 * under a time limit; elsewhere desktop entries are installed in, or removed from, the default
 * applications folder. Both operations go through _exclusive, which lets one run at a time in the
 * process by using a file-level flag and the registry instance's runFinished signal.
 */
#include "desktop/file_association_service.h"

#include "utils/async.h"
#include "platform/system_paths.h"
#include "desktop/association_scripts.h"
#include "desktop/desktop_entry_registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <QPointer>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {
QString ownProgram() {
    // The resolved path, so the entry keeps working when started through a link.
    const QString path = QCoreApplication::applicationFilePath();
    // canonicalFilePath is empty when the file cannot be resolved, and then the unresolved path is
    // used.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return QDir::toNativeSeparators(resolved.isEmpty() ? path : resolved);
}

QString powerShell() {
    const QString path = QString::fromStdWString(windowsPowerShellPath());
    // Throws rather than returning empty, so the run fails with a readable message before any
    // script file is written.
    if (path.isEmpty())
        throw SonavellError(QStringLiteral("PowerShell was not found in the system folder"));
    return path;
}
} // namespace

QCoro::Task<> FileAssociationService::runScript(QString powershell, QString script, QString baseName, int timeoutMs) {
    // A fresh, exclusively created name: no earlier file, and no file someone
    // else placed there, is ever run.
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') + baseName + QStringLiteral("_XXXXXX.ps1"));
    // The file is deleted when this coroutine ends in any way, including a throw; the explicit
    // remove at the end reports a failed delete.
    file.setAutoRemove(true);
    if (!file.open())
        throw SonavellError(QStringLiteral("Cannot write ") + file.fileTemplate() + QStringLiteral(": ") +
                            file.errorString());
    // The UTF-8 byte order mark makes Windows PowerShell read non-ASCII text in the script, such
    // as the program path, as UTF-8.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + script.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw SonavellError(QStringLiteral("Cannot write ") + file.fileName() + QStringLiteral(": ") +
                            file.errorString());
    const QString path = QDir::toNativeSeparators(file.fileName());
    // Closed before PowerShell reads it; the file itself stays on disk until it is removed.
    file.close();

    auto process = std::make_unique<QProcess>();
    // Output and errors go to the null device, and nothing is read back from the script.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QStringList args{QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                           QStringLiteral("-NonInteractive"), QStringLiteral("-File"), path};
    // Started and awaited in two steps: awaiting the start of a program that
    // cannot start would wait for a "started" that never comes.
    if (!QFileInfo(powershell).isExecutable())
        throw SonavellError(QStringLiteral("Cannot start PowerShell: ") + powershell + QStringLiteral(" is missing"));
    process->start(powershell, args);
    auto p = qCoro(*process);
    // A process already NotRunning right after start() counts as failed without waiting.
    if (process->state() == QProcess::NotRunning || !co_await p.waitForStarted(std::chrono::milliseconds(timeoutMs)))
        throw SonavellError(QStringLiteral("Cannot start PowerShell: ") + process->errorString());
    // Starting and finishing each get the full timeout, so a run can take up to twice timeoutMs;
    // the message rounds down, so 1500 ms reads "1 s".
    if (!co_await p.waitForFinished(std::chrono::milliseconds(timeoutMs))) {
        // The blocking wait of up to 2 s lets the killed process end before the error unwinds and
        // the script file is removed.
        process->kill();
        process->waitForFinished(2000);
        throw SonavellError(QStringLiteral("PowerShell did not finish within %1 s").arg(timeoutMs / 1000));
    }
    if (!file.remove())
        throw SonavellError(QStringLiteral("Cannot delete ") + path);
}

namespace {
// Shared by the whole process: true from when a run takes the slot until its Release runs.
bool runInProgress = false;
} // namespace

bool FileAssociationService::running() {
    return runInProgress;
}

QCoro::Task<> FileAssociationService::_exclusive(std::function<QCoro::Task<>()> operation) {
    // Waiting listens on the registry's instance; if there is none, service is null and the loop
    // does not wait even while a run is in progress.
    QPointer<FileAssociationService> service = ServiceRegistry::get<FileAssociationService>();
    // A loop, not a single wait, because another waiter woken by the same runFinished may take the
    // slot first.
    while (runInProgress && service)
        co_await qCoro(service.data(), &FileAssociationService::runFinished);
    runInProgress = true;
    // Released on every way out, so a failed run never blocks the next one.
    struct Release {
        QPointer<FileAssociationService> service;
        ~Release() {
            // Clears the flag before emitting, so the waiters that wake see the slot free.
            runInProgress = false;
            if (service)
                emit service->runFinished();
        }
    } release{service};
    co_await operation();
}

QCoro::Task<> FileAssociationService::registerAssociations() {
    // On Windows the script carries the program path and the audio and video extensions; elsewhere
    // the entries get the MIME types of the same extensions.
    co_await _exclusive([]() -> QCoro::Task<> {
#ifdef Q_OS_WIN
    co_await runScript(powerShell(),
                       AssociationScripts::registrationScript(ownProgram(), audioExtensions(), videoExtensions()),
                       QStringLiteral("sonavell_register"), scriptTimeoutMs);
#else
    co_await DesktopEntryRegistration::install(
        DesktopEntryRegistration::defaultApplicationsDir(), ownProgram(),
        DesktopEntryRegistration::mimeTypes(audioExtensions() + videoExtensions()));
#endif
    });
}

QCoro::Task<> FileAssociationService::unregisterAssociations() {
    co_await _exclusive([]() -> QCoro::Task<> {
#ifdef Q_OS_WIN
    co_await runScript(powerShell(), AssociationScripts::removalScript(audioExtensions(), videoExtensions()),
                       QStringLiteral("sonavell_unregister"), scriptTimeoutMs);
#else
    co_await DesktopEntryRegistration::remove(DesktopEntryRegistration::defaultApplicationsDir());
#endif
    });
}
