#pragma once

#include "library/database.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Shared by the library benchmarks: a library file of `count` tracks whose
// covers average `artworkKb` KB, and the process's resident memory.
namespace LibraryFixture {

inline double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Bytes the allocator has handed out and not had back, in MB: unlike the
// resident figure, blind to pages it keeps for reuse. -1 where unknown.
inline double heapInUseMb() {
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1048576.0;
#else
    return -1;
#endif
}

// Hands the allocator's free pages back, so that a resident figure taken
// next does not count memory freed earlier, nor miss new blocks placed in it.
inline void releaseFreePages() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Returns the milliseconds spent inserting.
inline qint64 build(AppDatabase& db, int count, int artworkKb, int batch = 1000) {
    QByteArray cover(artworkKb * 1024, '\0');
    for (qsizetype i = 0; i < cover.size(); ++i)
        cover[i] = char((i * 2654435761u) >> 13);
    QElapsedTimer timer;
    timer.start();
    for (int start = 0; start < count; start += batch) {
        sql::Transaction tx(db.connection());
        for (int i = start; i < std::min(count, start + batch); ++i) {
            TrackTags tags;
            tags.title = QStringLiteral("Track %1").arg(i);
            tags.artist = QStringLiteral("Artist %1").arg(i % 500);
            tags.album = QStringLiteral("Album %1").arg(i % 4000);
            tags.genre = QStringLiteral("Electronic");
            tags.year = 1990 + i % 30;
            tags.duration = 180 + i % 240;
            tags.trackNumber = i % 12 + 1;
            tags.sampleRate = 44100;
            tags.bitrate = 320;
            if (artworkKb > 0) {
                // covers vary in size around the average
                const int size = int(cover.size() * (0.5 + (i % 11) / 10.0));
                cover[0] = char(i);
                tags.artwork = cover.left(size);
            }
            db.insertTrack(
                QStringLiteral("/music/artist %1/album %2/%3 - track.flac").arg(i % 500).arg(i % 4000).arg(i),
                false, false, tags);
        }
        tx.commit();
    }
    return timer.elapsed();
}

} // namespace LibraryFixture
