// Inserts a library in batches, then reads it whole, printing both times and
// the resident memory. Usage: bench_database [tracks=50000] [coverKB=200]
#include "library_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 50000;
    const int coverKb = argc > 2 ? QString(argv[2]).toInt() : 200;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    QTextStream out(stdout);

    // insertMs is declared outside the block so that the building AppDatabase is destroyed at the
    // closing brace, before the file size is read and the file is opened again for reading.
    qint64 insertMs = 0;
    {
        AppDatabase db(file);
        insertMs = LibraryFixture::build(db, count, coverKb);
    }
    out << "insert " << count << " tracks (covers ~" << coverKb << " KB, batches of 1000): " << insertMs << " ms\n";
    // Integer division truncates, so a file of 1.9 MB prints as 1 MB.
    out << "file size: " << QFileInfo(file).size() / (1024 * 1024) << " MB\n";
    out.flush();

    // Taken before the second AppDatabase is opened, so the later difference and firstMs both
    // include opening the file.
    const double rssBefore = LibraryFixture::residentMb();
    AppDatabase db(file);
    QElapsedTimer timer;
    timer.start();
    QList<Track> tracks = db.getAllTracks();
    const qint64 firstMs = timer.elapsed();
    // Sampled while tracks is still held, so the growth counts the rows of the first read.
    const double rssAfter = LibraryFixture::residentMb();
    timer.restart();
    QList<Track> again = db.getAllTracks();
    const qint64 secondMs = timer.elapsed();
    QStringList queuePaths;
    // Every tenth track is queued: 50000 tracks give 5000 paths, indexes 0, 10, 20 and so on.
    for (qsizetype i = 0; i < tracks.size(); i += 10)
        queuePaths << tracks[i].path;
    timer.restart();
    db.addAllToQueueDb(queuePaths);
    const qint64 queueStoreMs = timer.elapsed();
    timer.restart();
    const QList<Track> queue = db.getQueueTracks();
    const qint64 queueReadMs = timer.elapsed();

    out << "full read (open included): " << tracks.size() << " rows in " << firstMs << " ms\n";
    out << "full read again: " << again.size() << " rows in " << secondMs << " ms\n";
    out << "queue of " << queue.size() << ": stored in " << queueStoreMs << " ms, read in " << queueReadMs << " ms\n";
    out << "RSS: " << rssBefore << " MB before the read, " << rssAfter << " MB after ("
        << (rssAfter - rssBefore) << " MB for the rows)\n";
    return 0;
}
