/*
 * Finds the FFmpeg executable once per process and caches the answer.
 */
#include "utils/ffmpeg_locator.h"

#include "utils/program_lookup.h"

#include <QCoreApplication>
#include <QMutex>

QString FfmpegLocator::resolveIn(const QString& folder) {
    using namespace ProgramLookup;
    const QString exe = executable(QStringLiteral("ffmpeg"));
    const QString up = QStringLiteral("..");
    // Candidates are tried in order as path parts under folder: ffmpeg/<exe>, then <exe>, then
    // five levels up into the platform folder's ffmpeg/<exe>. The bare name is the fallback.
    const std::optional<QString> found =
        firstExisting(folder, {{QStringLiteral("ffmpeg"), exe},
                               {exe},
                               {up, up, up, up, up, platformFolder(), QStringLiteral("ffmpeg"), exe}});
    return found.value_or(QStringLiteral("ffmpeg"));
}

QString FfmpegLocator::resolve() {
    // The mutex makes concurrent first calls compute the path only once. The cached result is
    // never refreshed for the life of the process.
    static QMutex mutex;
    static std::optional<QString> cached;
    QMutexLocker lock(&mutex);
    if (!cached)
        cached = resolveIn(QCoreApplication::applicationDirPath());
    return *cached;
}
