#pragma once

#include "utils/service_registry.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

// Which files the player accepts. The two extension sets (lower case, no dot,
// in the order every consumer walks them) are the only definition of
// "supported" in the program.
class FileAssociationService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    SONAVELL_QML_SINGLETON(FileAssociationService)

public:
    static const QStringList& audioExtensions();
    static const QStringList& videoExtensions();

    // The text after the path's last dot, lower-cased; the whole path when
    // there is no dot.
    static QString extensionOf(const QString& path);

    Q_INVOKABLE static bool isSupportedFile(const QString& path);
    Q_INVOKABLE static bool isVideoFile(const QString& path);

    // Offering the player for the supported types, for the current user only
    // and without touching the default handlers: registry entries written by a
    // PowerShell script on Windows, a desktop entry elsewhere. Failures are
    // thrown as SonavellError.
    static QCoro::Task<> registerAssociations();
    static QCoro::Task<> unregisterAssociations();
    // For the settings row: "Registered successfully." / "Unregistered.", or
    // "Error: " followed by the error.
    static QCoro::Task<QString> registerAndReport();
    static QCoro::Task<QString> unregisterAndReport();
    Q_INVOKABLE QCoro::QmlTask registerFileAssociations() { return registerAndReport(); }
    Q_INVOKABLE QCoro::QmlTask unregisterFileAssociations() { return unregisterAndReport(); }

    // Writes `script` to a new file named after `baseName` in the temporary
    // folder (UTF-8 with a byte-order mark, so Windows PowerShell does not read
    // it in the ANSI code page), runs `powershell` on it, waits at most
    // `timeoutMs`, and deletes the file.
    static QCoro::Task<> runScript(QString powershell, QString script, QString baseName, int timeoutMs);
    static constexpr int scriptTimeoutMs = 60000;
};
