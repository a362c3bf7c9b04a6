#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// `make run` builds the programs a user needs, not the test suite: the steps
// its target list asks of the build hold no test or benchmark, and the two
// programs it builds are all the player needs at run time.
class TestRunTargets : public QObject {
    Q_OBJECT

    // The target list `make run` builds, as the Makefile names it.
    static QStringList runTargets() {
        QFile makefile(QStringLiteral(SONAVELL_SOURCE_DIR "/Makefile"));
        if (!makefile.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression line(QStringLiteral(R"(^PROGRAMS\s*:?=\s*(.*)$)"),
                                             QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(makefile.readAll()));
        return m.hasMatch() ? m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    }

    // Every command the build runs to make these targets from nothing.
    static QStringList commandsFor(const QStringList& targets) {
        QProcess ninja;
        ninja.start(QStringLiteral(SONAVELL_MAKE_PROGRAM),
                    QStringList{"-C", QStringLiteral(SONAVELL_BUILD_DIR), "-t", "commands"} + targets);
        if (!ninja.waitForFinished(60000) || ninja.exitCode() != 0)
            return {};
        return QString::fromUtf8(ninja.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The commands that compile, link or generate anything of the tests or
    // the benchmarks. Paths are made relative first, so a checkout that sits
    // in a folder named "tests" is no match.
    static QStringList testOrBenchSteps(const QStringList& commands) {
        static const QRegularExpression part(QStringLiteral("(^|[\\s=:;])(tests|bench)/|bin/bench_"));
        QStringList hits;
        for (QString c : commands) {
            c.replace(QStringLiteral(SONAVELL_BUILD_DIR "/"), QString());
            c.replace(QStringLiteral(SONAVELL_SOURCE_DIR "/"), QString());
            if (part.match(c).hasMatch())
                hits << c;
        }
        return hits;
    }

    static bool isNinja() { return QStringLiteral(SONAVELL_GENERATOR) == QLatin1String("Ninja"); }

private slots:
    void runBuildsOnlyThePrograms() {
        if (!isNinja())
            QSKIP("the build's step list is read from Ninja");
        const QStringList targets = runTargets();
        QVERIFY2(targets.contains(QStringLiteral("sonavell")) && targets.contains(QStringLiteral("tonalprobe")),
                 qPrintable(targets.join(' ')));

        const QStringList commands = commandsFor(targets);
        auto links = [&](const QString& output) {
            return std::any_of(commands.begin(), commands.end(),
                               [&](const QString& c) { return c.contains(QStringLiteral("-o ") + output); });
        };
        QVERIFY2(links(QStringLiteral("bin/sonavell")), "the player is linked");
        QVERIFY2(links(QStringLiteral("bin/keyfinder/tonalprobe")), "the key tool is linked");
        const QStringList hits = testOrBenchSteps(commands);
        QVERIFY2(hits.isEmpty(), qPrintable(hits.mid(0, 5).join('\n')));

        // The same reading finds a test program once one is asked for.
        QVERIFY(!testOrBenchSteps(commandsFor(targets + QStringList{"test_enums"})).isEmpty());
    }

    void playerRunsFromTheProgramsAlone() {
        // The two programs alone, in the layout the player looks for its key
        // tool in, far from the build tree.
        QTemporaryDir solo;
        QVERIFY(solo.isValid());
        QVERIFY(QDir(solo.path()).mkdir(QStringLiteral("keyfinder")));
        QVERIFY(QFile::copy(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), solo.filePath("sonavell")));
        QVERIFY(QFile::copy(QStringLiteral(SONAVELL_BIN_DIR "/keyfinder/tonalprobe"),
                            solo.filePath("keyfinder/tonalprobe")));

        QProcess probe;
        probe.start(solo.filePath("keyfinder/tonalprobe"), {});
        QVERIFY(probe.waitForFinished(10000));
        QCOMPARE(probe.exitCode(), 1); // its usage line: it runs

        XSession x;
        QVERIFY2(x.start(), "Xvfb and openbox must start");
        QProcess player;
        player.setProcessEnvironment(x.environment());
        player.setWorkingDirectory(solo.path());
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(solo.filePath("sonavell"), {});
        QVERIFY(player.waitForStarted(5000));
        const std::optional<QString> window = x.waitForWindow(QStringLiteral("Sonavell"), 30000);
        QVERIFY2(window, player.readAll().constData());
        QTest::qWait(3000);
        QCOMPARE(player.state(), QProcess::Running);

        // A close request from the window manager, as its close button sends.
        const bool closed = x.closeWindow(*window, player);
        const QString output = QString::fromUtf8(player.readAll());
        QVERIFY2(closed, qPrintable(output));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QVERIFY2(player.exitCode() == 0, qPrintable(output));
        static const QRegularExpression missing(
            QStringLiteral("module .* is not installed|module not found|Cannot load library|failed to load|"
                           "is not a type|No such file"),
            QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!missing.match(output).hasMatch(), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestRunTargets)
#include "test_run_targets.moc"
