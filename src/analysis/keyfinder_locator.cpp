/*
 * Finds the key-detection executable below a folder, and caches the answer for the running
 * program's folder.
 */
#include "analysis/keyfinder_locator.h"

#include "utils/program_lookup.h"

#include <QCoreApplication>
#include <QMutex>

std::optional<QString> KeyFinderLocator::resolveIn(const QString& folder) {
    using namespace ProgramLookup;
    const QString exe = executable(QStringLiteral("tonalprobe"));
    const QString up = QStringLiteral("..");
    // The three candidates are segment lists below `folder`, in the order the header describes.
    return firstExisting(folder, {{QStringLiteral("keyfinder"), exe},
                                  {exe},
                                  {up, up, up, up, up, platformFolder(), QStringLiteral("keyfinder"), exe}});
}

std::optional<QString> KeyFinderLocator::resolve() {
    static QMutex mutex;
    static bool looked = false;
    static std::optional<QString> cached;
    // The lock runs the first lookup once, even under concurrent callers. A miss is cached too, so
    // a tool installed later is not seen.
    QMutexLocker lock(&mutex);
    if (!looked) {
        cached = resolveIn(QCoreApplication::applicationDirPath());
        looked = true;
    }
    return cached;
}
