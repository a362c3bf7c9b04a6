/*
 * Creates failing storage for real. run() calls mount and umount, fillUp writes until the disk
 * refuses more, and two scoped classes set a condition up in their constructor and undo it in
 * their destructor. Both classes use mounts when run as root. Without root, WriteProtectedFolder
 * falls back to file modes, while SmallFileSystem stays unmounted and reports that through
 * mounted().
 */
#include "storage_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace StorageFixtures {

bool run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // A program still running after 10 s is killed and counts as failed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    // A crash counts as failure even if its exit code reads 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool fillUp(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // Large pieces first, then single bytes for the last partial block.
    const QByteArray block(64 * 1024, 'f');
    bool full = false;
    // Piece sizes run 65536, 4096, 256, 16 and 1, and each size is written until a write falls
    // short or fails with ENOSPC. Since the last pass is always the 1-byte one, false comes only
    // from a failed open or an error other than ENOSPC.
    for (qsizetype piece = block.size(); piece >= 1 && !full; piece /= 16) {
        for (;;) {
            const ssize_t wrote = ::write(fd, block.constData(), size_t(piece));
            if (wrote == piece)
                continue;
            // Any error but ENOSPC aborts; ENOSPC or a short write moves on to the next size.
            if (wrote < 0 && errno != ENOSPC) {
                ::close(fd);
                return false;
            }
            break; // this size no longer fits: go on with smaller pieces
        }
        full = piece == 1;
    }
    ::fsync(fd);
    ::close(fd);
    return full;
}

} // namespace StorageFixtures

SmallFileSystem::SmallFileSystem(const QString& folder, const QString& size) : _folder(folder) {
    QDir().mkpath(folder);
    // Without root no mount is tried and mounted() stays false; the folder is created either way.
    _mounted = geteuid() == 0 &&
               StorageFixtures::run(QStringLiteral("mount"),
                                    {"-t", "tmpfs", "-o", QStringLiteral("size=") + size, "tmpfs", folder});
}

SmallFileSystem::~SmallFileSystem() {
    // Only a mount this object made is undone.
    if (_mounted)
        StorageFixtures::run(QStringLiteral("umount"), {_folder});
}

WriteProtectedFolder::WriteProtectedFolder(const QString& folder) : _folder(folder) {
    if (geteuid() == 0) {
        // The folder is first bound over itself and then remounted read-only; if the remount fails
        // the bind is undone, so nothing stays mounted.
        _mounted = StorageFixtures::run(QStringLiteral("mount"), {"--bind", folder, folder});
        if (_mounted && !StorageFixtures::run(QStringLiteral("mount"), {"-o", "remount,ro,bind", folder})) {
            StorageFixtures::run(QStringLiteral("umount"), {folder});
            _mounted = false;
        }
        return;
    }
    // Only regular files directly in the folder are changed, and each is recorded so the
    // destructor can restore write permission.
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        _files << folder + QLatin1Char('/') + name;
        QFile::setPermissions(_files.last(), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    }
    // Read and search without write, for owner and others, so nothing can be created or removed in
    // it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
}

WriteProtectedFolder::~WriteProtectedFolder() {
    if (_mounted) {
        StorageFixtures::run(QStringLiteral("umount"), {_folder});
        return;
    }
    // The folder gets owner read, write and search, and each recorded file gets owner read and
    // write; these fixed modes replace whatever modes they had before.
    QFile::setPermissions(_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString& file : std::as_const(_files))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool WriteProtectedFolder::refusesWrites() const {
    QFile probe(_folder + QStringLiteral("/probe"));
    // A probe file that opens means writes are allowed, and it is removed before returning.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        return false;
    }
    for (const QString& name : QDir(_folder).entryList(QDir::Files)) {
        QFile f(_folder + QLatin1Char('/') + name);
        // Any existing file that still opens for append makes the answer false; an empty folder
        // counts only on the probe.
        if (f.open(QIODevice::Append))
            return false;
    }
    return true;
}
