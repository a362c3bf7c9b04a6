#pragma once

#include "library/library_service.h"

// The library runs' inner steps, for the tests and benchmarks that drive one
// step alone: an import without its dialog, a reload after writing rows
// behind the service's back.
struct LibraryServiceTestSeam {
    static QString basename(const QString& path) { return LibraryService::_basename(path); }
    static QCoro::Task<> reloadAll(LibraryService& library) { return library._reloadAll(); }
    static QCoro::Task<> importFlat(LibraryService& library, QStringList paths,
                                    std::optional<bool> video = std::nullopt) {
        return library._importFlat(std::move(paths), video);
    }
    static QCoro::Task<> importByDir(LibraryService& library, FolderScan::FolderMap byFolder, QStringList roots) {
        return library._importByDir(std::move(byFolder), std::move(roots));
    }
    // Changes the queue's copy of a track alone, as a queue row read before
    // a library edit would differ from the library's.
    static void retitleQueueCopy(LibraryService& library, const QString& path, const QString& title) {
        for (Track& t : library._queue)
            if (t.path == path)
                t.title = title;
    }
};
