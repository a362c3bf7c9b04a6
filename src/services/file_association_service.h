#pragma once

#include "core/service_registry.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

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
};
