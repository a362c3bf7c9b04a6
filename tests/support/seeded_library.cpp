/*
 * Seeds a fresh SQLite library file by running the script through a short-lived AppDatabase. It
 * then opens the service on a second AppDatabase and pumps events until the service reports that
 * it is loaded.
 */
#include "seeded_library.h"

#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <sqlite3.h>

bool SeededLibrary::open(const QString& fileName, const char* sql) {
    close();
    file = TestEnv::root() + QLatin1Char('/') + fileName;
    QFile::remove(file);
    {
        AppDatabase seed(file);
        seed.open();
        if (sqlite3_exec(seed.connection().handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    db = std::make_unique<AppDatabase>(file);
    service = std::make_unique<LibraryService>(db.get());
    const QDeadlineTimer deadline(20000);
    // Events are processed in slices of up to 50 ms, so work the service posts to the event loop
    // can run.
    while (!service->isLoaded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return service->isLoaded();
}

void SeededLibrary::close() {
    service.reset();
    db.reset();
}

QStringList pathsOf(const QList<Track>& tracks) {
    QStringList out;
    out.reserve(tracks.size());
    for (const Track& t : tracks)
        out << t.path;
    return out;
}
