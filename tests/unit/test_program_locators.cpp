/*
 * Checks where the ffmpeg and key-finding locators find their programs below a temporary fake
 * installation, and that the process-wide resolve answers stay fixed once taken. init rebuilds an
 * empty tree with a bin folder four levels down. search plants each row's files there and calls
 * resolveIn with that folder. Expectations are paths relative to the tree root, except ffmpeg's
 * fallback, the bare name "ffmpeg"; for the key tool, no answer is nullopt.
 */
#include "utils/ffmpeg_locator.h"
#include "analysis/keyfinder_locator.h"

#include <QtTest>

// Program lookup below a fake installation: `<root>/a/b/c/d/bin` is the
// executable's folder, so five levels up is `<root>`, the development tree.
class TestProgramLocators : public QObject {
    Q_OBJECT

    QString _bin;
    QString _root;
    QTemporaryDir _dir;

    // Creates an empty file relative to the root, making its folders first.
    void touch(const QString& relative) {
        const QString path = _root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void init() {
        QVERIFY(_dir.isValid());
        _root = _dir.path() + QStringLiteral("/tree");
        // The temporary dir lives as long as the test object, so the previous row's tree is
        // removed before this one is built.
        QDir(_root).removeRecursively();
        _bin = _root + QStringLiteral("/a/b/c/d/bin");
        QVERIFY(QDir().mkpath(_bin));
    }

    void search_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("keyTool");

        // With nothing planted, ffmpeg falls back to its bare name and the key tool has no answer.
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("ffmpeg") << QString();
        QTest::newRow("development tree only")
            << QStringList{"linux/ffmpeg/ffmpeg", "linux/keyfinder/tonalprobe"}
            << QStringLiteral("linux/ffmpeg/ffmpeg") << QStringLiteral("linux/keyfinder/tonalprobe");
        QTest::newRow("beside the program wins over the tree")
            << QStringList{"linux/ffmpeg/ffmpeg", "linux/keyfinder/tonalprobe", "a/b/c/d/bin/ffmpeg",
                           "a/b/c/d/bin/tonalprobe"}
            << QStringLiteral("a/b/c/d/bin/ffmpeg") << QStringLiteral("a/b/c/d/bin/tonalprobe");
        QTest::newRow("subfolder wins over beside the program")
            << QStringList{"linux/ffmpeg/ffmpeg", "a/b/c/d/bin/ffmpeg/ffmpeg", "a/b/c/d/bin/tonalprobe",
                           "a/b/c/d/bin/keyfinder/tonalprobe"}
            << QStringLiteral("a/b/c/d/bin/ffmpeg/ffmpeg")
            << QStringLiteral("a/b/c/d/bin/keyfinder/tonalprobe");
        // A folder with the program's name is not the program.
        QTest::newRow("folders do not count")
            << QStringList{"a/b/c/d/bin/tonalprobe/x", "linux/keyfinder/tonalprobe/x"}
            << QStringLiteral("ffmpeg") << QString();
        QTest::newRow("Windows names are not looked for")
            << QStringList{"a/b/c/d/bin/ffmpeg.exe", "a/b/c/d/bin/keyfinder/tonalprobe.exe"}
            << QStringLiteral("ffmpeg") << QString();
    }

    void search() {
        QFETCH(QStringList, files);
        QFETCH(QString, ffmpeg);
        QFETCH(QString, keyTool);
        for (const QString& f : files)
            touch(f);
        // touch reports failures with QVERIFY, which returns only from touch, so the slot checks
        // here and stops.
        if (QTest::currentTestFailed())
            return;

        // The bare fallback name is compared as is; every other expectation is made absolute below
        // the root.
        const QString expectedFfmpeg =
            ffmpeg == QLatin1String("ffmpeg") ? ffmpeg : _root + QLatin1Char('/') + ffmpeg;
        QCOMPARE(FfmpegLocator::resolveIn(_bin), expectedFfmpeg);
        const std::optional<QString> key = KeyFinderLocator::resolveIn(_bin);
        if (keyTool.isEmpty())
            QCOMPARE(key, std::nullopt);
        else
            QCOMPARE(key.value_or(QString()), _root + QLatin1Char('/') + keyTool);
    }

    // The first answer stays for the whole run, even once a program appears
    // beside the executable.
    void cachedForTheRun() {
        // Taken before anything is planted, so they are the answers the run already fixed.
        const QString first = FfmpegLocator::resolve();
        const std::optional<QString> firstKey = KeyFinderLocator::resolve();
        const QString appDir = QCoreApplication::applicationDirPath();
        const QString planted = appDir + QStringLiteral("/ffmpeg");
        const QString plantedKey = appDir + QStringLiteral("/tonalprobe");
        if (QFile::exists(planted) || QFile::exists(plantedKey))
            QSKIP("a program already sits beside the test");
        // Other tests run from this folder: never leave the files behind.
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(planted);
            QFile::remove(plantedKey);
        });
        for (const QString& path : {planted, plantedKey}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // resolveIn sees the planted file, which proves it would be found, while resolve keeps the
        // earlier answer.
        QCOMPARE(FfmpegLocator::resolveIn(appDir), planted);
        QCOMPARE(FfmpegLocator::resolve(), first);
        QCOMPARE(KeyFinderLocator::resolve(), firstKey);
    }
};

QTEST_GUILESS_MAIN(TestProgramLocators)
#include "test_program_locators.moc"
