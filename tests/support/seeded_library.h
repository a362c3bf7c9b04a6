#pragma once

#include "library/database.h"
#include "library/library_service.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A library service over a fresh database file in the test folder, seeded by
// an SQL script before the service first reads it, as a library on disk is.
struct SeededLibrary {
    QString file;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<LibraryService> service;

    // Replaces an older file of that name, runs the script on the new one,
    // then opens the service and waits for its load. False when the script
    // fails or the load does not end within 20 s.
    bool open(const QString& fileName, const char* sql);
    // The service first, then its database.
    void close();
};

QStringList pathsOf(const QList<Track>& tracks);
