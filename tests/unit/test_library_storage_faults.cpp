// The library file failing under an import: damaged, read-only or full. The
// user is told once what happened, in plain words; nothing that could not be
// written is changed, and what did arrive stays sound.

#include "db_test_util.h"
#include "library/database.h"
#include "library/library_service.h"
#include "media_tree.h"
#include "state/toast_service.h"
#include "storage_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Runs a task to its end, without the pauses of QTRY_VERIFY between turns,
// and hands back what it threw.
std::exception_ptr runToEnd(QCoro::Task<> task) {
    bool done = false;
    std::exception_ptr error;
    [](QCoro::Task<> t, bool& done, std::exception_ptr& error) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), done, error);
    QElapsedTimer clock;
    clock.start();
    while (!done && !clock.hasExpired(120000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done ? error : std::make_exception_ptr(std::runtime_error("the import never ended"));
}

// Makes the library folder one this process cannot write: by its modes, and
// for root, whom modes do not stop, by acting as the unprivileged user
// meanwhile. Undone on destruction.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const QString& tempRoot, const QString& folder, const QString& file)
        : _folder(folder), _file(file) {
        QFile::setPermissions(tempRoot, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (geteuid() == 0)
            if (const passwd* nobody = getpwnam("nobody");
                nobody && setegid(nobody->pw_gid) == 0 && seteuid(nobody->pw_uid) == 0)
                _wasRoot = true;
    }
    ~ReadOnlyFolder() {
        if (_wasRoot && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("could not become root again");
        QFile::setPermissions(_folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Whether the folder really refuses a new file now.
    bool refusesWrites() const {
        QFile probe(_folder + "/probe");
        return !probe.open(QIODevice::WriteOnly);
    }

private:
    QString _folder, _file;
    bool _wasRoot = false;
};

} // namespace

class TestLibraryStorageFaults : public QObject {
    Q_OBJECT

    QTemporaryDir _media;
    QStringList _few, _many;
    QStringList _toasts;

private slots:
    void initTestCase() {
        QVERIFY(_media.isValid());
        _few = MediaTree::tinyWavs(_media.filePath("few"), 5);
        _many = MediaTree::tinyWavs(_media.filePath("many"), 2000);
        QCOMPARE(_few.size() + _many.size(), 2005);
        connect(ToastService::instance(), &ToastService::messageChanged, this, [this] {
            if (const auto text = ToastService::instance()->message(); text && !text->isEmpty())
                _toasts << *text;
        });
    }
    void init() { _toasts.clear(); }

    void storageFaults_data() {
        QTest::addColumn<QString>("fault");
        // The toast; %1 and %2 stand for the files added and the files asked for.
        QTest::addColumn<QString>("toast");
        QTest::newRow("corrupt file") << "corrupt"
                                      << "The library file could not be opened: file is not a database";
        QTest::newRow("truncated file")
            << "truncated"
            << "The library file could not be opened: database disk image is malformed";
        QTest::newRow("read-only folder") << "read-only"
                                          << "The library is read-only: attempt to write a readonly database";
        QTest::newRow("full file system") << "tmpfs"
                                          << "Import stopped: the disk is full (%1 of %2 files added)";
        QTest::newRow("file at its size limit") << "size limit"
                                                << "Import stopped: the disk is full (%1 of %2 files added)";
    }
    void storageFaults() {
        QFETCH(QString, fault);
        QFETCH(QString, toast);
        QTemporaryDir dir;
        const QString folder = dir.filePath("library");
        const QString file = folder + "/sonavell.sqlite";
        QVERIFY(QDir().mkpath(folder));
        std::optional<SmallFileSystem> small;
        if (fault == "tmpfs") {
            small.emplace(folder, QStringLiteral("192k"));
            if (!small->mounted())
                QSKIP("no tmpfs can be mounted here; the size-limit row covers a full file");
        }

        // A library of three tracks, with covers enough to span many pages.
        {
            AppDatabase seed(file);
            for (int i = 0; i < 3; ++i) {
                TrackTags tags;
                tags.title = QStringLiteral("Seed %1").arg(i);
                tags.artwork = QByteArray(6000, char('a' + i));
                seed.insertTrack(QStringLiteral("/seed/%1.flac").arg(i), false, false, tags);
            }
        }
        if (fault == "corrupt") {
            QByteArray junk(16384, '\0');
            QRandomGenerator random(41);
            for (char& c : junk)
                c = char(random.bounded(256));
            QVERIFY(MediaTree::writeBytes(file, junk));
        } else if (fault == "truncated") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(f.size() / 3));
        }
        const QByteArray before = DbTestUtil::readBytes(file);
        const bool nothingWritable = fault == "corrupt" || fault == "truncated" || fault == "read-only";
        const QStringList asked = fault == "tmpfs" || fault == "size limit" ? _many : _few;
        std::optional<ReadOnlyFolder> readOnly;
        if (fault == "read-only") {
            readOnly.emplace(dir.path(), folder, file);
            QVERIFY(readOnly->refusesWrites());
        }

        std::optional<QString> imported;
        {
            AppDatabase db(file);
            LibraryService library(&db);
            QTRY_VERIFY_WITH_TIMEOUT(library.isLoaded(), 10000);
            if (fault == "size limit") {
                const QString pages = DbTestUtil::query(db, "PRAGMA page_count");
                const QByteArray limit = "PRAGMA max_page_count = " + QByteArray::number(pages.toInt() + 12);
                db.connection().exec(limit.constData());
            }
            const std::exception_ptr error = runToEnd(library.importDroppedFiles(asked));
            QVERIFY(error);
            QVERIFY(!library.importProgress());
            imported = QString::number(library.tracks().size() - (nothingWritable ? 0 : 3));
            library.dispose();
        }
        readOnly.reset();

        const QString added = *imported;
        const QString expected = toast.contains("%1") ? toast.arg(added).arg(asked.size()) : toast;
        // A damaged file is reported when the library is read, and again by
        // the import it fails; a read-only one is said at the start too, in
        // its own words. Each run says it once, not once per file.
        QStringList toasts{expected};
        if (fault == "corrupt" || fault == "truncated")
            toasts.prepend(expected);
        else if (fault == "read-only")
            toasts.prepend("The library is read-only: changes will not be kept");
        QCOMPARE(_toasts, toasts);
        if (nothingWritable) {
            QCOMPARE(DbTestUtil::readBytes(file), before);
            return;
        }
        // A full file keeps what was stored before it filled, and nothing half.
        QVERIFY2(added.toInt() > 0 && added.toInt() < asked.size(), qPrintable(added));
        DbTestUtil::RawFile raw(file);
        QCOMPARE(raw.query("PRAGMA integrity_check"), "ok");
        QCOMPARE(raw.query("SELECT count(*) FROM tracks"), QString::number(added.toInt() + 3));
        QCOMPARE(
            raw.query("SELECT count(*) FROM tracks WHERE path LIKE '/seed/%' AND length(artwork) = 6000"),
            "3");
        const QStringList stored =
            raw.query("SELECT path FROM tracks WHERE path NOT LIKE '/seed/%' ORDER BY path").split(',');
        QCOMPARE(stored, asked.mid(0, added.toInt()));
    }
};

QTEST_GUILESS_MAIN(TestLibraryStorageFaults)
#include "test_library_storage_faults.moc"
