/*
 * Exercises AppDatabase against real SQLite files in a freshly emptied documents folder. It covers
 * the schema a new user gets, the upgrade from each older version to version 11, finishing an
 * interrupted upgrade, and newer, foreign and legacy-placed files. It also covers the queue,
 * playlist and track operations. Old files are built by replaying the history statements through
 * RawFile and stamping user_version; AppDatabase then opens them. Results come back through
 * query(), whose text joins columns with '|' and rows with ','. The operations table runs each
 * case on a newly seeded library, so no case sees another's writes.
 */
#include "db_test_util.h"
#include "library/database.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

using namespace DbTestUtil;
using Op = std::function<QString(AppDatabase&)>;
// Registering the std::function type as a metatype lets QTest carry one operation per row of the
// operations table.
Q_DECLARE_METATYPE(Op)

namespace {

// Each column comes out as cid|name|type|notnull|default|pk, the form the newUserGetsTheFullSchema
// rows spell out.
QString columnsOf(AppDatabase& db, const QString& table) {
    return query(
        db, QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')")
                .arg(table));
}

// The statements that took an old file from version n-1 to n, as earlier
// releases wrote them (playlists of those releases had no sort_order).
const QStringList history[] = {
    /* 1 */ {
        "CREATE TABLE tracks (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE)"},
    /* 2 */
    {"ALTER TABLE tracks ADD COLUMN title TEXT", "ALTER TABLE tracks ADD COLUMN album TEXT",
     "ALTER TABLE tracks ADD COLUMN artist TEXT", "ALTER TABLE tracks ADD COLUMN genre TEXT",
     "ALTER TABLE tracks ADD COLUMN track_key TEXT", "ALTER TABLE tracks ADD COLUMN tempo REAL",
     "ALTER TABLE tracks ADD COLUMN year INTEGER", "ALTER TABLE tracks ADD COLUMN artwork BLOB"},
    /* 3 */ {"ALTER TABLE tracks ADD COLUMN sort_order INTEGER"},
    /* 4 */
    {"CREATE TABLE queue_entries (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, track_path TEXT NOT NULL "
     "UNIQUE, "
     "position INTEGER NOT NULL)"},
    /* 5 */
    {"ALTER TABLE tracks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0 CHECK (is_favorite IN (0, 1))",
     "ALTER TABLE tracks ADD COLUMN duration INTEGER", "ALTER TABLE tracks ADD COLUMN track_number INTEGER"},
    /* 6 */
    {"ALTER TABLE tracks ADD COLUMN disc_number INTEGER", "ALTER TABLE tracks ADD COLUMN composer TEXT",
     "ALTER TABLE tracks ADD COLUMN comment TEXT", "ALTER TABLE tracks ADD COLUMN sample_rate INTEGER",
     "ALTER TABLE tracks ADD COLUMN bitrate INTEGER",
     "ALTER TABLE tracks ADD COLUMN play_count INTEGER NOT NULL DEFAULT 0"},
    /* 7 */
    {"CREATE TABLE playlists (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE)",
     "CREATE TABLE playlist_tracks (playlist_id INTEGER NOT NULL, track_path TEXT NOT NULL, position INTEGER "
     "NOT "
     "NULL, PRIMARY KEY (playlist_id, track_path))"},
    /* 8 */
    {"ALTER TABLE tracks ADD COLUMN is_video INTEGER NOT NULL DEFAULT 0 CHECK (is_video IN (0, 1))",
     "ALTER TABLE tracks ADD COLUMN is_dynamic INTEGER NOT NULL DEFAULT 0",
     "CREATE TABLE dynamic_playlists (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
     "folder_path TEXT NOT NULL UNIQUE)"},
    /* 9 */ {},
    /* 10 */
    {"ALTER TABLE tracks RENAME COLUMN is_dynamic TO is_ad_hoc", "DROP TABLE dynamic_playlists"},
};

// A file of `version` holding rows that the upgrade moves, renames or deletes.
void writeOldFile(const QString& path, int version) {
    RawFile f(path);
    // Replays history[0] up to history[version-1] in order, so a version-9 file also runs the
    // empty step 9; a failing statement is reported with its own text.
    for (int v = 1; v <= version; ++v)
        for (const QString& s : history[v - 1])
            QVERIFY2(f.exec(s), qPrintable(s));
    // Every version gets this one track row; the later blocks fill the columns that version has,
    // so the upgrade must carry title, artwork, favourite and play count through.
    QVERIFY(f.exec("INSERT INTO tracks (path) VALUES ('/m/a.mp3')"));
    if (version >= 2)
        QVERIFY(f.exec("UPDATE tracks SET title = 'A', artwork = x'0102'"));
    if (version >= 4)
        QVERIFY(f.exec("INSERT INTO queue_entries (track_path, position) VALUES ('/m/a.mp3', 0)"));
    if (version >= 5)
        QVERIFY(f.exec("UPDATE tracks SET is_favorite = 1"));
    if (version >= 6)
        QVERIFY(f.exec("UPDATE tracks SET play_count = 3"));
    if (version >= 7)
        QVERIFY(f.exec("INSERT INTO playlists (name) VALUES ('P');"
                       "INSERT INTO playlist_tracks VALUES (1, '/m/a.mp3', 0)"));
    // The dynamic rows exist only in versions 8 and 9, whose schemas have is_dynamic and
    // dynamic_playlists; version 10 renamed the flag and dropped that table, so it gets an
    // is_ad_hoc row instead.
    if (version == 8 || version == 9)
        QVERIFY(f.exec("INSERT INTO tracks (path, is_dynamic) VALUES ('/m/dyn.mp3', 1);"
                       "INSERT INTO dynamic_playlists (name, folder_path) VALUES ('D', '/m')"));
    if (version == 10)
        QVERIFY(f.exec("INSERT INTO tracks (path, is_ad_hoc) VALUES ('/m/adhoc.mp3', 1)"));
    // The version is stamped last; without it the file would keep SQLite's default user_version of
    // 0.
    QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
}

// The tracks column order of a new file (cids 0 to 21), which every upgraded file must match
// exactly.
const char* allTrackColumns = "id,path,title,album,artist,genre,track_key,tempo,year,artwork,sort_order,"
                               "is_favorite,duration,track_number,disc_number,composer,comment,sample_rate,"
                               "bitrate,play_count,is_video,is_ad_hoc";

// Gives the column names in cid order as one comma-joined value.
QString columnNames(AppDatabase& db, const char* table) {
    return query(db,
                 QStringLiteral(
                     "SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info('%1') ORDER BY cid)")
                     .arg(QLatin1String(table)));
}

// Library used by the operations table: audio, video, two stream links (one
// upper-case), an ad hoc file and an ad hoc stream; playlists of each kind,
// one mixed and one empty; some of it queued.
void seedLibrary(AppDatabase& db) {
    // The two flags after the path are is_video and is_ad_hoc, as later rows read them: /m/v.mkv
    // is the one video and the last two rows are ad hoc.
    db.insertTrack("/m/a.mp3", false, false);
    db.insertTrack("/m/v.mkv", true, false);
    db.insertTrack("https://s/1", false, false);
    // The upper-case scheme lets the stream clear show that only a lower-case scheme counts as a
    // stream.
    db.insertTrack("HTTP://S/2", false, false);
    db.insertTrack("/m/adhoc.mp3", false, true);
    db.insertTrack("https://adhoc/stream", false, true);
    // Playlists get ids in creation order, which the reorder and delete rows rely on; empty is
    // given no members.
    const qint64 audio = db.createPlaylist("audio").id;
    const qint64 video = db.createPlaylist("video").id;
    const qint64 mixed = db.createPlaylist("mixed").id;
    const qint64 stream = db.createPlaylist("stream").id;
    db.createPlaylist("empty");
    db.addTracksToPlaylist(audio, {"/m/a.mp3"});
    db.addTracksToPlaylist(video, {"/m/v.mkv"});
    db.addTracksToPlaylist(mixed, {"/m/a.mp3", "/m/v.mkv"});
    db.addTracksToPlaylist(stream, {"https://s/1", "HTTP://S/2"});
    db.addAllToQueueDb({"/m/a.mp3", "/m/v.mkv", "https://s/1", "/m/adhoc.mp3", "https://adhoc/stream"});
}

// Ordering by position, then path, keeps the text stable when positions collide, as after a
// reorder that leaves two rows at one position.
QString queueText(AppDatabase& db) {
    return query(db, "SELECT track_path, position FROM queue_entries ORDER BY position, track_path");
}
QString playlistNames(AppDatabase& db) {
    return query(db, "SELECT name FROM playlists ORDER BY id");
}
QString trackPaths(AppDatabase& db) {
    return query(db, "SELECT path FROM tracks ORDER BY id");
}
QString membersText(AppDatabase& db, qint64 id) {
    return query(db, QStringLiteral("SELECT track_path, position FROM playlist_tracks WHERE playlist_id = %1 "
                                    "ORDER BY position, track_path")
                         .arg(id));
}
// Joins the paths with commas so a track list compares as one string.
QString pathsOf(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks)
        out << t.path;
    return out.join(QLatin1Char(','));
}

} // namespace

// Each test starts with no database file at the default path, so AppDatabase creates it or finds
// the old file a test wrote there.
class TestDatabase : public QObject {
    Q_OBJECT

    QString _file;

private slots:
    void init() {
        // Removing the whole folder means no file from an earlier test, legacy-placed or default,
        // survives into this one.
        QDir(TestEnv::documentsDir()).removeRecursively();
        QDir().mkpath(TestEnv::documentsDir());
        // The path AppDatabase opens by default, where tests write old files before constructing
        // it.
        _file = AppDatabase::defaultFilePath();
    }

    void newUserGetsTheFullSchema_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::newRow("tracks") << "tracks"
                                << "0|id|INTEGER|1|NULL|1,1|path|TEXT|1|NULL|0,2|title|TEXT|0|NULL|0,"
                                   "3|album|TEXT|0|NULL|0,4|artist|TEXT|0|NULL|0,5|genre|TEXT|0|NULL|0,"
                                   "6|track_key|TEXT|0|NULL|0,7|tempo|REAL|0|NULL|0,8|year|INTEGER|0|NULL|0,"
                                   "9|artwork|BLOB|0|NULL|0,10|sort_order|INTEGER|0|NULL|0,"
                                   "11|is_favorite|INTEGER|1|0|0,12|duration|INTEGER|0|NULL|0,"
                                   "13|track_number|INTEGER|0|NULL|0,14|disc_number|INTEGER|0|NULL|0,"
                                   "15|composer|TEXT|0|NULL|0,16|comment|TEXT|0|NULL|0,"
                                   "17|sample_rate|INTEGER|0|NULL|0,18|bitrate|INTEGER|0|NULL|0,"
                                   "19|play_count|INTEGER|1|0|0,20|is_video|INTEGER|1|0|0,"
                                   "21|is_ad_hoc|INTEGER|1|0|0";
        QTest::newRow("queue_entries")
            << "queue_entries"
            << "0|id|INTEGER|1|NULL|1,1|track_path|TEXT|1|NULL|0,2|position|INTEGER|1|NULL|0";
        QTest::newRow("playlists")
            << "playlists"
            << "0|id|INTEGER|1|NULL|1,1|name|TEXT|1|NULL|0,2|sort_order|INTEGER|0|NULL|0";
        QTest::newRow("playlist_tracks")
            << "playlist_tracks"
            << "0|playlist_id|INTEGER|1|NULL|1,1|track_path|TEXT|1|NULL|2,2|position|INTEGER|1|NULL|0";
    }
    void newUserGetsTheFullSchema() {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        AppDatabase db;
        QVERIFY(!QFileInfo::exists(_file)); // nothing touched before the first statement
        db.open();
        QVERIFY(QFileInfo::exists(_file));
        // 11 is the current schema version, the same number the upgrade tests expect after opening
        // any older file.
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
        QCOMPARE(columnsOf(db, table), columns);
    }

    void newFileTablesComeInOrderWithTheirConstraints() {
        AppDatabase db;
        // db is used here with no explicit open(); sqlite_sequence is left out because SQLite
        // makes it for AUTOINCREMENT tables, and rowid order follows creation order.
        QCOMPARE(query(db,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                       "ORDER BY rowid"),
                 QString("tracks,queue_entries,playlists,playlist_tracks"));
        const QString tracksSql = query(db, "SELECT sql FROM sqlite_master WHERE name = 'tracks'");
        // The CHECK text is searched with quoted column names, the form the stored CREATE
        // statement uses.
        for (const char* check : {"CHECK (\"is_favorite\" IN (0, 1))", "CHECK (\"is_video\" IN (0, 1))",
                                  "CHECK (\"is_ad_hoc\" IN (0, 1))", "PRIMARY KEY AUTOINCREMENT"})
            QVERIFY2(tracksSql.contains(QLatin1String(check)), check);
        QVERIFY(query(db, "SELECT sql FROM sqlite_master WHERE name = 'queue_entries'")
                    .contains("\"track_path\" TEXT NOT NULL UNIQUE"));
        QVERIFY(query(db, "SELECT sql FROM sqlite_master WHERE name = 'playlists'")
                    .contains("\"name\" TEXT NOT NULL UNIQUE"));

        // A raw connection goes round AppDatabase, so these inserts test the constraints
        // themselves: the value 2 breaks each boolean CHECK, and the second member row repeats the
        // (playlist_id, track_path) key.
        RawFile raw(_file);
        QVERIFY(!raw.exec("INSERT INTO tracks (path, is_favorite) VALUES ('/x', 2)"));
        QVERIFY(!raw.exec("INSERT INTO tracks (path, is_video) VALUES ('/x', 2)"));
        QVERIFY(!raw.exec("INSERT INTO tracks (path, is_ad_hoc) VALUES ('/x', 2)"));
        // This first member row is accepted even though no playlist 1 exists; only the repeated
        // key below is refused.
        QVERIFY(raw.exec("INSERT INTO playlist_tracks VALUES (1, '/x', 0)"));
        QVERIFY(!raw.exec("INSERT INTO playlist_tracks VALUES (1, '/x', 1)"));
        // The three refused track inserts leave the table empty.
        QCOMPARE(raw.query("SELECT count(*) FROM tracks"), QString("0"));
    }

    // Each row gives the expected tracks (path|title|artwork|is_favorite|play_count|is_ad_hoc),
    // queue and playlist join after upgrading a file of that version. The artwork shows as <2>,
    // the two bytes writeOldFile wrote; columns a version lacked come back at their defaults.
    void upgradesEveryOldVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("tracks");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("playlists");
        const QString full = "/m/a.mp3|A|<2>|1|3|0";
        // A v1 file has only the path, so title and artwork are NULL and every flag and count is
        // 0.
        QTest::newRow("v1") << 1 << "/m/a.mp3|NULL|NULL|0|0|0"
                            << ""
                            << "";
        QTest::newRow("v2") << 2 << "/m/a.mp3|A|<2>|0|0|0"
                            << ""
                            << "";
        QTest::newRow("v3") << 3 << "/m/a.mp3|A|<2>|0|0|0"
                            << ""
                            << "";
        QTest::newRow("v4") << 4 << "/m/a.mp3|A|<2>|0|0|0"
                            << "/m/a.mp3|0"
                            << "";
        // is_favorite 1 appears from v5, and play_count 3 from v6, where the full row takes over.
        QTest::newRow("v5") << 5 << "/m/a.mp3|A|<2>|1|0|0"
                            << "/m/a.mp3|0"
                            << "";
        QTest::newRow("v6") << 6 << full << "/m/a.mp3|0"
                            << "";
        // Playlists of v7 had no sort_order, so the upgraded row shows NULL there.
        QTest::newRow("v7") << 7 << full << "/m/a.mp3|0"
                            << "1|P|NULL|/m/a.mp3";
        // step 9 deletes the rows flagged by the removed folder feature
        QTest::newRow("v8") << 8 << full << "/m/a.mp3|0"
                            << "1|P|NULL|/m/a.mp3";
        // ... which a version-9 file kept; they come back as ad hoc rows
        QTest::newRow("v9") << 9 << full + ",/m/dyn.mp3|NULL|NULL|0|0|1"
                            << "/m/a.mp3|0"
                            << "1|P|NULL|/m/a.mp3";
        // The v10 ad hoc row comes through unchanged, unlike the v8 dynamic row, which step 9
        // deletes.
        QTest::newRow("v10") << 10 << full + ",/m/adhoc.mp3|NULL|NULL|0|0|1"
                             << "/m/a.mp3|0"
                             << "1|P|NULL|/m/a.mp3";
    }
    void upgradesEveryOldVersion() {
        QFETCH(int, version);
        QFETCH(QString, tracks);
        QFETCH(QString, queue);
        QFETCH(QString, playlists);
        // The folder is created first so the old file can be written at _file before AppDatabase
        // opens it.
        QDir().mkpath(AppDatabase::defaultFolder());
        writeOldFile(_file, version);
        AppDatabase db;
        db.open();
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
        // Column order must equal a new file's, whatever version the file started from.
        QCOMPARE(columnNames(db, "tracks"), QString(allTrackColumns));
        QCOMPARE(columnNames(db, "playlists"), QString("id,name,sort_order"));
        QCOMPARE(
            query(db,
                  "SELECT path, title, artwork, is_favorite, play_count, is_ad_hoc FROM tracks ORDER BY id"),
            tracks);
        QCOMPARE(query(db, "SELECT track_path, position FROM queue_entries"), queue);
        QCOMPARE(query(db, "SELECT p.id, p.name, p.sort_order, m.track_path FROM playlists p "
                           "JOIN playlist_tracks m ON m.playlist_id = p.id"),
                 playlists);
        // dynamic_playlists is gone after any upgrade, including from v8 and v9, where it held a
        // row.
        QCOMPARE(query(db, "SELECT count(*) FROM sqlite_master WHERE name = 'dynamic_playlists'"),
                 QString("0"));
        // the upgraded file takes every write of the current schema
        db.insertTrack("/m/new.mp3", true, false);
        db.addToQueueDb("/m/new.mp3");
        QCOMPARE(db.createPlaylist("Q").name, QString("Q"));
        // Reading back is_video true shows the flag columns of the upgraded table take current
        // writes.
        QVERIFY(db.getTrackByPath("/m/new.mp3")->isVideo);
    }

    // Removing a track from every playlist must not read every member of every
    // playlist: new files, upgraded ones and current files made before the
    // index all find members by path through it.
    void playlistMembersAreFoundByPath_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("dropIndexFirst");
        // Version 0 means no old file is written, so AppDatabase creates a new one.
        QTest::newRow("new file") << 0 << false;
        QTest::newRow("upgraded from v7") << 7 << false;
        QTest::newRow("upgraded from v10") << 10 << false;
        // This row opens a current file once, drops the index with a raw connection, and expects
        // the next open to create it again.
        QTest::newRow("current file without it") << 0 << true;
    }
    void playlistMembersAreFoundByPath() {
        QFETCH(int, version);
        QFETCH(bool, dropIndexFirst);
        QDir().mkpath(AppDatabase::defaultFolder());
        if (version > 0)
            writeOldFile(_file, version);
        if (dropIndexFirst) {
            {
                AppDatabase first;
                first.open();
            }
            RawFile raw(_file);
            QVERIFY(raw.exec("DROP INDEX playlist_tracks_by_path"));
        }
        AppDatabase db;
        db.open();
        // EXPLAIN QUERY PLAN shows whether SQLite would search the index or scan the table; either
        // index form passes, and otherwise the plan text is the failure message.
        const QString plan = query(db, "EXPLAIN QUERY PLAN DELETE FROM playlist_tracks WHERE track_path = '/m/a.mp3'");
        QVERIFY2(plan.contains("USING INDEX playlist_tracks_by_path") ||
                     plan.contains("USING COVERING INDEX playlist_tracks_by_path"),
                 qPrintable(plan));
        // In the dropped-index case the file was already at 11, so the index comes back without
        // any version step.
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
    }

    // A v4 file that already has is_favorite, a column step 5 adds, must still upgrade. The step
    // leaves the existing column and its value 1, and it still adds duration and track_number as
    // NULL.
    void guardedStepIgnoresAColumnThatExists() {
        QDir().mkpath(AppDatabase::defaultFolder());
        writeOldFile(_file, 4);
        {
            RawFile f(_file);
            // The column gets a value so the test can tell it was kept rather than recreated.
            QVERIFY(f.exec("ALTER TABLE tracks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0"));
            QVERIFY(f.exec("UPDATE tracks SET is_favorite = 1"));
        }
        AppDatabase db;
        db.open();
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
        QCOMPARE(query(db, "SELECT is_favorite, duration, track_number FROM tracks"), QString("1|NULL|NULL"));
    }

    // A failure injected inside step 6 must leave the file at version 5 with step 6 wholly undone;
    // the next open must then finish the upgrade.
    void interruptedUpgradeIsCompletedByTheNextOpen() {
        QDir().mkpath(AppDatabase::defaultFolder());
        writeOldFile(_file, 1);
        {
            AppDatabase db;
            // The hook gets each upgrade statement's step and index; throwing at step 6, statement
            // 2 stops that step partway, so finding none of its columns afterwards shows it was
            // undone as a whole.
            db.setUpgradeStatementHook([](int step, int statement) {
                if (step == 6 && statement == 2)
                    throw sql::Error("killed", 1);
            });
            // ignoreMessage also fails the test if this warning is never logged.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed: killed"));
            QVERIFY_THROWS_EXCEPTION(sql::Error, db.open());
            // the remembered failure answers every later statement
            QVERIFY_THROWS_EXCEPTION(sql::Error, db.getAllTracks());
        }
        {
            RawFile f(_file);
            // Version 5 shows that steps 2 to 5 were each committed and stamped on their own
            // before step 6 failed.
            QCOMPARE(f.query("PRAGMA user_version"), QString("5"));
            // step 6 left nothing behind; steps 2 to 5 stayed applied
            QCOMPARE(f.query("SELECT count(*) FROM pragma_table_info('tracks') WHERE name IN ('disc_number', "
                             "'composer')"),
                     QString("0"));
            QCOMPARE(f.query("SELECT count(*) FROM pragma_table_info('tracks') WHERE name = 'track_number'"),
                     QString("1"));
        }
        // A new AppDatabase without the hook resumes from 5 and reaches the full column list with
        // the one row intact.
        AppDatabase db;
        db.open();
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
        QCOMPARE(columnNames(db, "tracks"), QString(allTrackColumns));
        QCOMPARE(pathsOf(db.getAllTracks()), QString("/m/a.mp3"));
    }

    // A file stamped newer than 11 is opened and written as it is: its extra column, its extra
    // table and its version 14 all stay.
    void newerVersionIsUsedAsItIs() {
        QDir().mkpath(AppDatabase::defaultFolder());
        {
            AppDatabase db;
            db.insertTrack("/m/a.mp3", false, false);
        }
        {
            RawFile f(_file);
            QVERIFY(f.exec("ALTER TABLE tracks ADD COLUMN mood TEXT; UPDATE tracks SET mood = 'calm';"
                           "CREATE TABLE later_things (x); PRAGMA user_version = 14"));
        }
        // The warning must name both the file's version and the current one.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("schema version 14, newer than 11"));
        AppDatabase db;
        QCOMPARE(pathsOf(db.getAllTracks()), QString("/m/a.mp3"));
        db.insertTrack("/m/b.mp3", false, false);
        // The insert succeeds yet the version stays 14, so writing does not restamp the file.
        QCOMPARE(query(db, "PRAGMA user_version"), QString("14"));
        QCOMPARE(query(db, "SELECT mood FROM tracks WHERE path = '/m/a.mp3'"), QString("calm"));
        QCOMPARE(query(db, "SELECT count(*) FROM sqlite_master WHERE name = 'later_things'"), QString("1"));
    }

    // A text file at the database path must make every call throw, leave the database closed and
    // keep the file's bytes unchanged.
    void fileThatIsNoDatabaseIsLeftAlone() {
        QDir().mkpath(AppDatabase::defaultFolder());
        QByteArray junk;
        // 400 repeats of the 27-character sentence give 10800 bytes; SQLite would accept a
        // zero-length file as a new empty database.
        for (int i = 0; i < 400; ++i)
            junk += "not a database, just text. ";
        {
            QFile f(_file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        // The pattern expects AppDatabase's own warning, carrying SQLite's 'not a database' error.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("AppDatabase: opening .* failed: .*not a database"));
        AppDatabase db;
        QVERIFY_THROWS_EXCEPTION(sql::Error, db.getAllTracks());
        QVERIFY_THROWS_EXCEPTION(sql::Error, db.insertTrack("/m/a.mp3", false, false));
        QVERIFY(!db.isOpen());
        // Comparing bytes shows the failed open neither overwrote nor repaired the file.
        QCOMPARE(readBytes(_file), junk);
    }

    // A v7 file found only at the legacy path is moved to the default path, upgraded to 11 and
    // keeps its data, such as play_count 3.
    void legacyFileAloneIsMovedAndUpgraded() {
        writeOldFile(AppDatabase::legacyFilePath(), 7);
        AppDatabase db;
        QCOMPARE(pathsOf(db.getAllTracks()), QString("/m/a.mp3"));
        QVERIFY(!QFileInfo::exists(AppDatabase::legacyFilePath()));
        QVERIFY(QFileInfo::exists(_file));
        QCOMPARE(query(db, "PRAGMA user_version"), QString("11"));
        QCOMPARE(db.getTrackByPath("/m/a.mp3")->playCount, 3);
    }

    // When a file already exists at the default path, the legacy file is neither moved nor
    // changed, and the default file is the one used.
    void legacyFileBesideANewOneIsUntouched() {
        writeOldFile(AppDatabase::legacyFilePath(), 7);
        const QByteArray legacyBytes = readBytes(AppDatabase::legacyFilePath());
        {
            QDir().mkpath(AppDatabase::defaultFolder());
            RawFile f(_file);
            // Setting only user_version leaves a file with no tables at version 0; AppDatabase
            // uses it and shows an empty library.
            QVERIFY(f.exec("PRAGMA user_version = 0"));
        }
        AppDatabase db;
        QCOMPARE(db.getAllTracks().size(), 0);
        QCOMPARE(readBytes(AppDatabase::legacyFilePath()), legacyBytes);
    }

    void operations_data() {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("expected");
        // Finds a playlist by name because ids are known only after seeding; -1 means there is no
        // such name.
        const auto pid = [](AppDatabase& db, const char* name) {
            for (const Playlist& p : db.getAllPlaylists())
                if (p.name == QLatin1String(name))
                    return p.id;
            return qint64(-1);
        };

        QTest::newRow("append to an empty queue starts at 0") << Op([](AppDatabase& db) {
            db.clearQueueDb();
            db.addToQueueDb("/m/a.mp3");
            db.addToQueueDb("/m/v.mkv");
            return queueText(db);
        }) << "/m/a.mp3|0,/m/v.mkv|1";
        QTest::newRow("append leaves a gap for an already queued path") << Op([](AppDatabase& db) {
            db.clearQueueDb();
            db.addToQueueDb("/m/v.mkv");
            db.addAllToQueueDb({"/m/a.mp3", "/m/v.mkv", "https://s/1"});
            return queueText(db);
        }) << "/m/v.mkv|0,/m/a.mp3|1,https://s/1|3";
        // Long appends are written many rows per statement: the rows either
        // side of a statement's end, an already queued path and a repeat
        // still get the positions of a row-by-row append.
        QTest::newRow("a long append keeps every position") << Op([](AppDatabase& db) {
            db.clearQueueDb();
            db.addToQueueDb("/m/v.mkv");
            QStringList paths;
            for (int i = 0; i < 600; ++i)
                paths << "/q/" + QString::number(i);
            // Index 256 repeats the queued /m/v.mkv and index 511 repeats /q/10, so 598 of the 600
            // paths are new; with v.mkv that makes 599 rows, and each /q/i sits at 1 + i.
            paths[256] = "/m/v.mkv";
            paths[511] = "/q/10";
            db.addAllToQueueDb(paths);
            // The three parts are the row count, the number of /q/ rows whose position is not 1
            // plus their number, and v.mkv's position, which must stay 0.
            return query(db, "SELECT count(*) FROM queue_entries") + "|" +
                   query(db, "SELECT count(*) FROM queue_entries WHERE track_path LIKE '/q/%' AND "
                             "position != 1 + CAST(substr(track_path, 4) AS INTEGER)") +
                   "|" + query(db, "SELECT position FROM queue_entries WHERE track_path = '/m/v.mkv'");
        }) << "599|0|0";
        // This runs on the seeded queue, so the expected text is the seeding order 0 to 4,
        // unchanged.
        QTest::newRow("append of nothing changes nothing") << Op([](AppDatabase& db) {
            db.addAllToQueueDb({});
            return queueText(db);
        }) << "/m/a.mp3|0,/m/v.mkv|1,https://s/1|2,/m/adhoc.mp3|3,https://adhoc/stream|4";
        QTest::newRow("playlist append continues after the largest position") << Op([pid](AppDatabase& db) {
            const qint64 id = pid(db, "empty");
            db.addTracksToPlaylist(id, {"/m/a.mp3"});
            // Moving the lone member to 4 shows the next append starts after the largest position
            // (5 and 6), not after the member count.
            db.connection().exec("UPDATE playlist_tracks SET position = 4 WHERE track_path = '/m/a.mp3'");
            db.addTracksToPlaylist(id, {"/m/v.mkv", "https://s/1"});
            return membersText(db, id);
        }) << "/m/a.mp3|4,/m/v.mkv|5,https://s/1|6";
        // The second /m/v.mkv adds no row, and v.mkv keeps position 0 from its first place.
        QTest::newRow("a path twice in one list is a member once, first place") << Op([pid](AppDatabase& db) {
            const qint64 id = pid(db, "empty");
            db.addTracksToPlaylist(id, {"/m/v.mkv", "/m/a.mp3", "/m/v.mkv"});
            return membersText(db, id);
        }) << "/m/v.mkv|0,/m/a.mp3|1";
        QTest::newRow("an existing member keeps its place") << Op([pid](AppDatabase& db) {
            const qint64 id = pid(db, "mixed");
            db.addTracksToPlaylist(id, {"/m/a.mp3", "https://s/1"});
            return membersText(db, id);
        }) << "/m/a.mp3|0,/m/v.mkv|1,https://s/1|3";
        // Deleting v.mkv's track row leaves its queue entry, so the entries still count 5 while
        // the track read returns 4.
        QTest::newRow("queue read skips entries without a track row") << Op([](AppDatabase& db) {
            db.deleteTrackByPath("/m/v.mkv");
            return pathsOf(db.getQueueTracks()) + " / " + QString::number(db.getQueueEntries().size());
        }) << "/m/a.mp3,https://s/1,/m/adhoc.mp3,https://adhoc/stream / 5";
        // getAllTracks leaves out both ad hoc rows, yet getTrackByPath still finds one and reports
        // its flag.
        QTest::newRow("queue read includes ad hoc rows, library read does not") << Op([](AppDatabase& db) {
            return pathsOf(db.getAllTracks()) + " / " +
                   (db.getTrackByPath("/m/adhoc.mp3")->isAdHoc ? "adhoc" : "-");
        }) << "/m/a.mp3,/m/v.mkv,https://s/1,HTTP://S/2 / adhoc";
        QTest::newRow("queue reorder writes indices, leaves unnamed rows") << Op([](AppDatabase& db) {
            db.updateQueueOrder({"https://s/1", "/m/a.mp3", "/not/queued"});
            return query(db, "SELECT track_path, position FROM queue_entries ORDER BY track_path");
        }) << "/m/a.mp3|1,/m/adhoc.mp3|3,/m/v.mkv|1,https://adhoc/stream|4,https://s/1|0";
        // Prepending reverses the creation order, so empty gets 0 and audio 4, and getAllPlaylists
        // then returns them in that order.
        QTest::newRow("playlist reorder sets sort orders and the list order") << Op([](AppDatabase& db) {
            QList<qint64> ids;
            for (const Playlist& p : db.getAllPlaylists())
                ids.prepend(p.id);
            db.updatePlaylistOrder(ids);
            QStringList names;
            for (const Playlist& p : db.getAllPlaylists())
                names << p.name + ":" + QString::number(p.sortOrder.value_or(-1));
            return names.join(',');
        }) << "empty:0,stream:1,mixed:2,video:3,audio:4";
        QTest::newRow("member reorder") << Op([pid](AppDatabase& db) {
            const qint64 id = pid(db, "mixed");
            db.updatePlaylistTrackOrder(id, {"/m/v.mkv", "/m/a.mp3"});
            return db.getPlaylistTrackPaths(id).join(',');
        }) << "/m/v.mkv,/m/a.mp3";
        // A new playlist has no sort order until a reorder sets one.
        QTest::newRow("create returns the new row") << Op([](AppDatabase& db) {
            const Playlist p = db.createPlaylist("fresh");
            return QString("%1|%2|%3")
                .arg(p.name)
                .arg(p.sortOrder ? "set" : "none")
                .arg(query(db, QString("SELECT name FROM playlists WHERE id = %1").arg(p.id)));
        }) << "fresh|none|fresh";
        // isConstraint tells a UNIQUE violation apart from other errors, and the unchanged name
        // list shows nothing was written.
        QTest::newRow("create with a taken name fails and writes nothing") << Op([](AppDatabase& db) {
            try {
                db.createPlaylist("mixed");
                return QString("created");
            } catch (const sql::Error& e) {
                return QString(e.isConstraint() ? "constraint " : "other ") + playlistNames(db);
            }
        }) << "constraint audio,video,mixed,stream,empty";
        QTest::newRow("rename to a taken name fails") << Op([pid](AppDatabase& db) {
            try {
                db.renamePlaylist(pid(db, "audio"), "video");
                return QString("renamed");
            } catch (const sql::Error& e) {
                return QString(e.isConstraint() ? "constraint " : "other ") + playlistNames(db);
            }
        }) << "constraint audio,video,mixed,stream,empty";
        // a.mp3 was in audio and mixed; once mixed is deleted, only the audio membership is left,
        // hence 1.
        QTest::newRow("delete playlist removes its members") << Op([pid](AppDatabase& db) {
            db.deletePlaylist(pid(db, "mixed"));
            return playlistNames(db) + " / " + QString::number(db.getPlaylistIdsForTrack("/m/a.mp3").size());
        }) << "audio,video,stream,empty / 1";
        // The counts have no entry for the playlist with no members, shown here as '-'.
        QTest::newRow("member counts leave out empty playlists") << Op([](AppDatabase& db) {
            const auto counts = db.getPlaylistTrackCounts();
            QStringList out;
            for (const Playlist& p : db.getAllPlaylists())
                out << p.name + ":" + (counts.contains(p.id) ? QString::number(counts[p.id]) : "-");
            return out.join(',');
        }) << "audio:1,video:1,mixed:2,stream:2,empty:-";
        // Every clear removes its tracks' queue entries and memberships, and
        // every playlist that then has no member, the one that had none too.
        QTest::newRow("clear audio (streams too, no ad hoc; empty playlists go)")
            << Op([](AppDatabase& db) {
                   // The audio clear takes a.mp3 and both stream rows but not the ad hoc rows.
                   // audio and stream lose every member and go along with empty; mixed keeps
                   // v.mkv. The queue keeps its old positions, gaps included.
                   db.clearAudioTracks();
                   return trackPaths(db) + " / " + playlistNames(db) + " / " + queueText(db);
               })
            << "/m/v.mkv,/m/adhoc.mp3,https://adhoc/stream / video,mixed / "
               "/m/v.mkv|1,/m/adhoc.mp3|3,https://adhoc/stream|4";
        QTest::newRow("clear video (empty playlist goes)")
            << Op([](AppDatabase& db) {
                   // The video clear takes only v.mkv; video and the already empty playlist go,
                   // and mixed stays with a.mp3.
                   db.clearVideoTracks();
                   return trackPaths(db) + " / " + playlistNames(db) + " / " + queueText(db);
               })
            << "/m/a.mp3,https://s/1,HTTP://S/2,/m/adhoc.mp3,https://adhoc/stream / "
               "audio,mixed,stream / "
               "/m/a.mp3|0,https://s/1|2,/m/adhoc.mp3|3,https://adhoc/stream|4";
        QTest::newRow("clear streams (lower-case scheme only, no ad hoc; empty playlist goes)")
            << Op([](AppDatabase& db) {
                   db.clearStreamTracks();
                   return trackPaths(db) + " / " + playlistNames(db) + " / " + queueText(db);
               })
            << "/m/a.mp3,/m/v.mkv,HTTP://S/2,/m/adhoc.mp3,https://adhoc/stream / audio,video,mixed,stream / "
               "/m/a.mp3|0,/m/v.mkv|1,/m/adhoc.mp3|3,https://adhoc/stream|4";
        // The unknown path adds no row and no count; counting a.mp3 twice gives a sum and max of
        // 2.
        QTest::newRow("play count of an unknown path changes nothing") << Op([](AppDatabase& db) {
            db.incrementPlayCount("/m/none.mp3");
            db.incrementPlayCount("/m/a.mp3");
            db.incrementPlayCount("/m/a.mp3");
            return query(db, "SELECT sum(play_count), max(play_count) FROM tracks");
        }) << "2|2";
        // A default TracksCompanion sets no field, so the row read back with SELECT * is the same.
        QTest::newRow("empty change set writes nothing") << Op([](AppDatabase& db) {
            const QString before = query(db, "SELECT * FROM tracks");
            db.updateTrackFields("/m/a.mp3", TracksCompanion{});
            return QString(query(db, "SELECT * FROM tracks") == before ? "same" : "changed");
        }) << "same";
        // A field wrapped in Value::of is written even when it holds nullopt, which stores NULL;
        // year, absent from the second set, keeps 1999.
        QTest::newRow("change set: present null clears, absent keeps") << Op([](AppDatabase& db) {
            TracksCompanion set;
            set.title = Value<std::optional<QString>>::of(QString("T"));
            set.year = Value<std::optional<int>>::of(1999);
            db.updateTrackFields("/m/a.mp3", set);
            TracksCompanion clear;
            clear.title = Value<std::optional<QString>>::of(std::nullopt);
            clear.isFavorite = Value<bool>::of(true);
            db.updateTrackFields("/m/a.mp3", clear);
            return query(db, "SELECT title, year, is_favorite FROM tracks WHERE path = '/m/a.mp3'");
        }) << "NULL|1999|1";
        // Inserting a path that exists keeps the old row, ignoring the new title and both true
        // flags.
        QTest::newRow("insert of an existing path leaves the row") << Op([](AppDatabase& db) {
            TrackTags tags;
            tags.title = "new";
            db.insertTrack("/m/a.mp3", true, true, tags);
            return query(db, "SELECT title, is_video, is_ad_hoc FROM tracks WHERE path = '/m/a.mp3'");
        }) << "NULL|0|0";
        // The trigger refuses only v.mkv, yet a.mp3 does not remain either; the error text carries
        // the trigger's message.
        QTest::newRow("a failing insert rolls the whole append back") << Op([](AppDatabase& db) {
            db.clearQueueDb();
            db.connection().exec(
                "CREATE TRIGGER no_v BEFORE INSERT ON queue_entries WHEN NEW.track_path = '/m/v.mkv' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            try {
                db.addAllToQueueDb({"/m/a.mp3", "/m/v.mkv"});
            } catch (const sql::Error& e) {
                return QString::fromUtf8(e.what()) + " [" + queueText(db) + "]";
            }
            return QString("no error");
        }) << "refused []";
        QTest::newRow("delete playlist is all or nothing") << Op([pid](AppDatabase& db) {
            // With every playlist delete refused, deletePlaylist throws, and mixed's members must
            // still be there: removing the members and the playlist happens together or not at
            // all.
            db.connection().exec(
                "CREATE TRIGGER keep BEFORE DELETE ON playlists BEGIN SELECT RAISE(ABORT, 'kept'); END");
            const qint64 id = pid(db, "mixed");
            try {
                db.deletePlaylist(id);
            } catch (const sql::Error&) {
            }
            return membersText(db, id);
        }) << "/m/a.mp3|0,/m/v.mkv|1";
        QTest::newRow("delete track with memberships") << Op([](AppDatabase& db) {
            // Deleting by id removes the track row and every playlist_tracks row of its path.
            db.deleteTrackAndMemberships(db.getTrackByPath("/m/a.mp3")->id);
            return trackPaths(db) + " / " +
                   query(db, "SELECT count(*) FROM playlist_tracks WHERE track_path = '/m/a.mp3'");
        }) << "/m/v.mkv,https://s/1,HTTP://S/2,/m/adhoc.mp3,https://adhoc/stream / 0";
        QTest::newRow("ad hoc rows go, library rows stay") << Op([](AppDatabase& db) {
            // Both ad hoc rows go, so marking the already deleted stream as a library track
            // afterwards brings nothing back.
            db.deleteAdHocTracks();
            db.markAsLibraryTrack("https://adhoc/stream");
            return trackPaths(db);
        }) << "/m/a.mp3,/m/v.mkv,https://s/1,HTTP://S/2";
    }
    // init runs before each data row, so every case gets a fresh file seeded the same way.
    void operations() {
        QFETCH(Op, op);
        QFETCH(QString, expected);
        AppDatabase db;
        seedLibrary(db);
        QCOMPARE(op(db), expected);
    }

    // A companion row with only a title has no path; it is refused with sql::Error and nothing is
    // stored.
    void integrityCheckRefusesAMissingPath() {
        AppDatabase db;
        TracksCompanion row;
        row.title = Value<std::optional<QString>>::of(QString("no path"));
        QVERIFY_THROWS_EXCEPTION(sql::Error, db.insertTrackCompanion(row));
        QCOMPARE(query(db, "SELECT count(*) FROM tracks"), QString("0"));
    }

    // Paths with quotes and SQL text, LIKE wildcards, non-ASCII, four-byte UTF-8, backslashes and
    // URL escapes must come back exactly through every read and write.
    void pathsRoundTripExactly_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("quotes") << QString("/m/it's \"quoted\"; DROP TABLE tracks;--.mp3");
        QTest::newRow("percent and underscore") << QString("/m/100%_done.mp3");
        QTest::newRow("non-ascii") << QString("/m/Bjørk – Jóga/Ünïcödé.flac");
        QTest::newRow("4-byte utf-8") << QString::fromUtf8("/m/\xF0\x9F\x8E\xB5 \xF0\x9D\x84\x9E.ogg");
        QTest::newRow("windows path") << QString("C:\\Music\\a b\\c.mp3");
        QTest::newRow("url with query") << QString("https://example.com/a?b=c&d=%20e");
    }
    void pathsRoundTripExactly() {
        QFETCH(QString, path);
        AppDatabase db;
        // This other row also holds %, so a lookup or delete of the test path must not match it as
        // a pattern.
        db.insertTrack("/m/other%.mp3", false, false);
        TrackTags tags;
        tags.title = path;
        db.insertTrack(path, false, false, tags);
        QCOMPARE(db.getTrackByPath(path)->path, path);
        QCOMPARE(db.getTrackByPath(path)->title, std::optional(path));
        QCOMPARE(db.getAllTracks().last().path, path);
        db.addAllToQueueDb({path});
        QCOMPARE(db.getQueueTracks().first().path, path);
        // The path also serves as a playlist name, so names get the same exact round trip.
        const qint64 id = db.createPlaylist(path).id;
        db.addTracksToPlaylist(id, {path});
        QCOMPARE(db.getPlaylistTrackPaths(id), QStringList{path});
        QCOMPARE(db.getAllPlaylists().first().name, path);
        db.deleteTrackByPath(path);
        QCOMPARE(db.getAllTracks().size(), 1); // only its own row went
    }

    // Track rows carry only hasArtwork; the 300000 bytes come back through getArtwork alone, and
    // updateArtwork with nullopt clears the flag.
    void rowsCarryArtworkPresenceNotBytes() {
        AppDatabase db;
        TrackTags tags;
        tags.artwork = QByteArray(300000, 'x');
        db.insertTrack("/m/cover.mp3", false, false, tags);
        db.insertTrack("/m/bare.mp3", false, false);
        const QList<Track> rows = db.getAllTracks();
        QVERIFY(rows[0].hasArtwork);
        QVERIFY(!rows[1].hasArtwork);
        QCOMPARE(db.getArtwork("/m/cover.mp3")->size(), 300000);
        QVERIFY(!db.getArtwork("/m/bare.mp3"));
        db.updateArtwork("/m/cover.mp3", std::nullopt);
        QVERIFY(!db.getTrackByPath("/m/cover.mp3")->hasArtwork);
        db.updateArtwork("/m/bare.mp3", QByteArray("\x89PNG", 4));
        QCOMPARE(*db.getArtwork("/m/bare.mp3"), QByteArray("\x89PNG", 4));
    }

    void rowValues() {
        Track a;
        a.id = 3;
        a.path = "/m/a.mp3";
        a.tempo = 120.5;
        Track b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // Changing tempo alone breaks equality, so optional fields take part in the comparison.
        b.tempo = std::nullopt;
        QVERIFY(!(a == b));

        TracksCompanion c;
        c.title = Value<std::optional<QString>>::of(QString("T"));
        c.tempo = Value<std::optional<double>>::of(std::nullopt);
        c.artwork = Value<std::optional<QByteArray>>::of(QByteArray("img"));
        // copyWithCompanion applies only the fields set in c: title and tempo change, the path
        // stays, and new artwork gives a different artworkRevision.
        const Track copy = a.copyWithCompanion(c);
        QCOMPARE(copy.title, std::optional<QString>("T"));
        QVERIFY(!copy.tempo);
        QVERIFY(copy.hasArtwork);
        QVERIFY(copy.artworkRevision != a.artworkRevision);
        QCOMPARE(copy.path, a.path);

        // toColumns gives one entry per set field, three here; title comes first and tempo second,
        // with its nullopt held as std::monostate.
        const ColumnMap columns = c.toColumns();
        QCOMPARE(columns.size(), 3);
        QCOMPARE(QByteArray(columns[0].first), QByteArray("title"));
        QCOMPARE(QByteArray(columns[1].first), QByteArray("tempo"));
        QVERIFY(std::holds_alternative<std::monostate>(columns[1].second));
        QVERIFY(a.toString().startsWith("Track(id: 3, path: /m/a.mp3, title: null"));
        QCOMPARE(Playlist({1, "P", std::nullopt}).toString(),
                 QString("Playlist(id: 1, name: P, sortOrder: null)"));
        // insert("/x") sets only the path, so it yields one column.
        QCOMPARE(TracksCompanion::insert("/x").toColumns().size(), 1);
    }
};

// The database tests need no display, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
