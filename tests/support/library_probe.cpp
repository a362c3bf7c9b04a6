/*
 * Reads the player's database from outside through the sqlite3 program, retrying failed runs so
 * that a held write lock delays the answer instead of failing it.
 */
#include "library_probe.h"

#include "test_env.h"

#include <QFile>
#include <QProcess>
#include <QThread>

namespace LibraryProbe {

QString databasePath() { return TestEnv::documentsDir() + QStringLiteral("/marrowleaf/sonavell/sonavell.sqlite"); }

QStringList query(const QString& sql) {
    if (!QFile::exists(databasePath()))
        return {};
    // Up to 20 runs 50 ms apart, each first waiting up to 2000 ms on a busy database through
    // .timeout.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {"-readonly", "-cmd", ".timeout 2000", databasePath(), sql});
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QThread::msleep(50);
    }
    return {QStringLiteral("sqlite3 failed")};
}

QStringList queue() { return query(QStringLiteral("SELECT track_path FROM queue_entries ORDER BY position")); }

} // namespace LibraryProbe
