#pragma once

#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// Offers the player for the files it accepts (the sets and tests themselves
// are MediaFiles'; the statics here forward to them for QML and callers).
class FileAssociationService : public QObject {
    Q_OBJECT

public:
    static const QStringList& audioExtensions() { return MediaFiles::audioExtensions(); }
    static const QStringList& videoExtensions() { return MediaFiles::videoExtensions(); }

    Q_INVOKABLE static bool isSupportedFile(const QString& path) { return MediaFiles::isSupportedFile(path); }
    Q_INVOKABLE static bool isVideoFile(const QString& path) { return MediaFiles::isVideoFile(path); }

    // Offering the player for the supported types, for the current user only
    // and without touching the default handlers: registry entries written by a
    // PowerShell script on Windows, a desktop entry elsewhere. Failures are
    // thrown as SonavellError.
    static QCoro::Task<> registerAssociations();
    static QCoro::Task<> unregisterAssociations();
    // True while a registration or removal runs; the next one waits for it.
    static bool running();
    // The settings card reaches these through its FileAssociationController.

    // Writes `script` to a new file named after `baseName` in the temporary
    // folder (UTF-8 with a byte-order mark, so Windows PowerShell does not read
    // it in the ANSI code page), runs `powershell` on it, waits at most
    // `timeoutMs`, and deletes the file.
    static QCoro::Task<> runScript(QString powershell, QString script, QString baseName, int timeoutMs);
    static constexpr int scriptTimeoutMs = 60000;

signals:
    // A registration or removal ended (either way); a waiting one may start.
    void runFinished();

private:
    // Runs `operation` once no other registration or removal runs: a removal
    // started during a registration would otherwise report its own success
    // over an entry the registration then writes back, or the reverse.
    static QCoro::Task<> _exclusive(std::function<QCoro::Task<>()> operation);
};

// QML's FileAssociationService is the registry's instance (see ServiceRegistry::forQml).
struct FileAssociationServiceForQml {
    Q_GADGET
    QML_FOREIGN(FileAssociationService)
    QML_NAMED_ELEMENT(FileAssociationService)
    QML_SINGLETON
public:
    static FileAssociationService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<FileAssociationService>(); }
};
