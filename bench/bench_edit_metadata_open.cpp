// Times opening the metadata dialog's controller on many tracks, as the UI
// thread sees it: over 5,000 tracks whose covers differ (target under
// 100 ms) and over 500 tracks that share one 300 KB cover (target under
// 500 ms, holding at most two covers: the resident-memory growth is shown).
// Usage: bench_edit_metadata_open [differing=5000] [shared=500]
#include "library_fixture.h"
#include "library/library_service.h"
#include "modules/main/library/dialogs/edit_metadata_controller.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

struct Opened {
    double ms = 0;
    double rssGrowthMb = 0;
    bool mixed = false;
};

// Opens a controller over every track of the library file, three times;
// the median time.
Opened open(const QString& file) {
    AppDatabase db(file);
    LibraryService library(&db);
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QStringList paths;
    for (const Track& t : library.tracks())
        paths << t.path;
    QList<double> ms;
    Opened out;
    for (int run = 0; run < 3; ++run) {
        EditMetadataController controller;
        controller.setLibrary(&library);
        const double rss = LibraryFixture::residentMb();
        QElapsedTimer timer;
        timer.start();
        controller.setPaths(paths);
        ms << timer.nsecsElapsed() / 1e6;
        out.rssGrowthMb = std::max(out.rssGrowthMb, LibraryFixture::residentMb() - rss);
        out.mixed = controller.artworkMixed();
    }
    std::sort(ms.begin(), ms.end());
    out.ms = ms[1];
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int differing = argc > 1 ? QString(argv[1]).toInt() : 5000;
    const int shared = argc > 2 ? QString(argv[2]).toInt() : 500;
    QTemporaryDir dir;
    QTextStream out(stdout);

    const QString differ = dir.filePath("differ.sqlite");
    {
        AppDatabase db(differ);
        LibraryFixture::build(db, differing, 20);
    }
    const QString same = dir.filePath("same.sqlite");
    {
        AppDatabase db(same);
        QByteArray cover(300 * 1024, '\0');
        for (qsizetype i = 0; i < cover.size(); ++i)
            cover[i] = char((i * 2654435761u) >> 13);
        sql::Transaction tx(db.connection());
        for (int i = 0; i < shared; ++i) {
            TrackTags tags;
            tags.title = QStringLiteral("Track %1").arg(i);
            tags.artist = QStringLiteral("Artist");
            tags.album = QStringLiteral("Album");
            tags.artwork = cover;
            db.insertTrack(QStringLiteral("/music/album/%1 - track.flac").arg(i), false, false, tags);
        }
        tx.commit();
    }

    const Opened a = open(differ);
    const Opened b = open(same);
    out << "open over " << differing << " tracks with differing covers: " << a.ms << " ms (target < 100)"
        << (a.mixed ? ", mixed" : ", NOT mixed") << "\n";
    out << "open over " << shared << " tracks sharing one 300 KB cover: " << b.ms << " ms (target < 500), "
        << "resident memory grew at most " << b.rssGrowthMb << " MB" << (b.mixed ? ", MIXED" : ", common cover")
        << "\n";
    return 0;
}
