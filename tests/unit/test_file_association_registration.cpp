// File-association registration: the two PowerShell scripts as text, running
// a script through a stand-in PowerShell, and the desktop entry on Linux.

#include "utils/async.h"
#include "desktop/association_scripts.h"
#include "desktop/desktop_entry_registration.h"
#include "desktop/file_association_service.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Returns an empty array when the file cannot be opened, so callers that need content check
// isEmpty() to tell a missing file apart.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a task to its end on a local event loop and passes on its error.
// (QCoro::waitFor never returns when the task throws.)
template <class T> T await(QCoro::Task<T> task) {
    // The task's value or exception is captured inside a wrapper coroutine, then handed back after
    // the loop has returned, so a thrown SonavellError reaches the test's own try block.
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // std::optional cannot hold void, so int takes its place for void tasks and the optional
    // simply stays empty there.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            // Stored rather than let through, so the exception is rethrown on the caller's stack
            // and not inside the event loop.
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    // `running` keeps the wrapper task alive until the loop ends. If the task finished before this
    // returns, `done` is already true and exec() is skipped; a quit() issued before exec() would
    // not end it, and the test would hang.
    auto running = run();
    if (!done)
        loop.exec();
    // The error is rethrown before the result is touched, so `*result` is only read after a run
    // that set it.
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return *result;
}

// The Exec key read back the way a launcher does: first the desktop-entry
// string escapes, then the quoting of arguments.
QStringList execArguments(const QString& value) {
    // First pass undoes the desktop-entry string escapes: \s, \n, \t and \r become their
    // characters, and any other escaped character is kept as is, so "\\\\" gives one backslash. A
    // lone trailing backslash is copied literally.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == QLatin1Char('s')   ? QChar(' ')
                         : n == QLatin1Char('n') ? QChar('\n')
                         : n == QLatin1Char('t') ? QChar('\t')
                         : n == QLatin1Char('r') ? QChar('\r')
                                                 : n;
        } else {
            unescaped += value[i];
        }
    }
    // Second pass splits on spaces outside double quotes. `any` marks that an argument has begun,
    // so `"" x` yields an empty argument and "x", while a run of spaces yields nothing.
    QStringList args;
    QString current;
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            // Inside quotes a backslash escapes only ", `, $ and itself; before any other
            // character the backslash is kept.
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size() &&
                QStringLiteral("\"`$\\").contains(unescaped[i + 1]))
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            // An opening quote also sets `any`, which is how an empty quoted string still counts
            // as an argument.
            inQuotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it, so it is flushed here.
    if (any)
        args << current;
    // Field codes: "%%" is a literal percent sign.
    for (QString& a : args)
        if (a != QLatin1String("%F"))
            a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Returns the raw text after "key=" on the first line that starts with it, untrimmed, or an empty
// string when no line matches. "Exec=/opt/s %F" gives "/opt/s %F", and a "TryExec=" line does not
// match "Exec".
QString keyValue(const QByteArray& entry, const QByteArray& key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

} // namespace

// Covers the PowerShell script text and its quote escaping, running a script through a shell stub,
// the Linux desktop entry, its MIME types, and the rule that runs never overlap.
class TestFileAssociationRegistration : public QObject {
    Q_OBJECT

private slots:
    void scriptsMatchTheGoldenText_data() {
        QTest::addColumn<QString>("golden");
        QTest::newRow("register") << QStringLiteral("associations_register.ps1");
        QTest::newRow("unregister") << QStringLiteral("associations_unregister.ps1");
    }
    // The row name alone picks which script is built: any name containing "unregister" selects the
    // removal script.
    void scriptsMatchTheGoldenText() {
        QFETCH(QString, golden);
        // The path holds an apostrophe, spaces and U+2019, so the golden file fixes how each of
        // them is escaped inside the registration script.
        const QString exe =
            QString::fromUtf8("C:\\Users\\O'Neil\\Music Apps\\Ro\u2019s Player\\sonavell.exe");
        const QString text =
            golden.contains(QLatin1String("unregister"))
                ? AssociationScripts::removalScript(FileAssociationService::audioExtensions(),
                                                    FileAssociationService::videoExtensions())
                : AssociationScripts::registrationScript(exe, FileAssociationService::audioExtensions(),
                                                         FileAssociationService::videoExtensions());
        const QByteArray expected = readAll(QStringLiteral(SONAVELL_TEST_DATA "/") + golden);
        // A missing golden file would read as empty; this check keeps it from passing as a match
        // against empty text.
        QVERIFY(!expected.isEmpty());
        // The comparison is on exact UTF-8 bytes, so encoding and line endings in the golden files
        // matter.
        QCOMPARE(text.toUtf8(), expected);
    }

    void singleQuotesAreDoubled_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringLiteral("C:\\a b\\c") << QStringLiteral("C:\\a b\\c");
        QTest::newRow("apostrophe") << QStringLiteral("O'Neil") << QStringLiteral("O''Neil");
        // Each of the four marks must be doubled. Row names come from hex formatting padded to
        // four digits: 0x2019 gives "U+2019".
        for (char16_t q : {u'\u2018', u'\u2019', u'\u201A', u'\u201B'}) {
            const QString s(QChar{q});
            QTest::newRow(qPrintable(QStringLiteral("U+%1").arg(int(q), 4, 16, QLatin1Char('0'))))
                << "a" + s + "b"
                << "a" + s + s + "b";
        }
        // Other quote-like marks end no literal and stay single.
        QTest::newRow("double quote and backtick") << QStringLiteral("a\"`b") << QStringLiteral("a\"`b");
        // U+2032 sits next to the single quotes in the character table but must still pass
        // unchanged.
        QTest::newRow("prime") << QString::fromUtf8("a\u2032b") << QString::fromUtf8("a\u2032b");
    }
    void singleQuotesAreDoubled() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AssociationScripts::escapeSingleQuoted(text), expected);
    }

    void scriptRunsThroughPowerShell() {
        const QString log = TestEnv::root() + QStringLiteral("/ps.log");
        const QString seen = TestEnv::root() + QStringLiteral("/seen.ps1");
        // The stub logs each argument on its own line, then copies its last argument, the script
        // file, to `seen`, since the service deletes that file once the run is over.
        const QString stub = TestEnv::writeStub(
            QStringLiteral("powershell"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.toUtf8() +
                                              "'\neval last=\\${$#}\ncp \"$last\" '" + seen.toUtf8() + "'\n");
        // CRLF and U+2019 in the script check that its bytes are written unchanged.
        const QString script = QString::fromUtf8("$exe = 'Ro\u2019\u2019s'\r\nWrite-Host 1");
        await(FileAssociationService::runScript(stub, script, QStringLiteral("sonavell_register"), 5000));
        await(FileAssociationService::runScript(stub, script, QStringLiteral("sonavell_register"), 5000));

        const QStringList lines =
            QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two runs with five arguments each, the four flags and then the script path, give ten
        // lines, with the paths at indexes 4 and 9.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.mid(0, 4), (QStringList{"-ExecutionPolicy", "Bypass", "-NonInteractive", "-File"}));
        const QString first = lines.at(4), second = lines.at(9);
        QVERIFY(first != second); // a fresh name every run
        for (const QString& path : {first, second}) {
            // Both sides go through QFileInfo so that a tempPath() given in another spelling still
            // compares equal.
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
            QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("sonavell_register_")));
            QVERIFY(path.endsWith(QLatin1String(".ps1")));
            QVERIFY(!QFile::exists(path)); // deleted after the run
        }
        // The written file is a UTF-8 byte order mark followed by the script's UTF-8 bytes.
        QCOMPARE(readAll(seen), QByteArray("\xEF\xBB\xBF") + script.toUtf8());
    }

    void scriptFailuresReachTheCaller_data() {
        QTest::addColumn<QByteArray>("stub");
        QTest::addColumn<QString>("message");
        // An empty stub means a program path that does not exist, so starting fails. The sleeping
        // stub outlasts the 300 ms limit, so the run times out.
        QTest::newRow("cannot start") << QByteArray() << QStringLiteral("Cannot start PowerShell");
        QTest::newRow("never ends") << QByteArray("#!/bin/sh\nexec sleep 30\n")
                                    << QStringLiteral("PowerShell did not finish");
    }
    void scriptFailuresReachTheCaller() {
        QFETCH(QByteArray, stub);
        QFETCH(QString, message);
        const QString program = stub.isEmpty() ? TestEnv::root() + QStringLiteral("/bin/missing-powershell")
                                               : TestEnv::writeStub(QStringLiteral("powershell"), stub);
        // Comparing temp listings before and after shows that a failed run leaves no script file
        // behind.
        const QStringList before =
            QDir(QDir::tempPath()).entryList({QStringLiteral("sonavell_unregister_*")});
        QElapsedTimer t;
        t.start();
        QString error;
        try {
            await(FileAssociationService::runScript(program, QStringLiteral("x"),
                                                    QStringLiteral("sonavell_unregister"), 300));
        } catch (const SonavellError& e) {
            error = e.message();
        }
        QVERIFY2(error.startsWith(message), qPrintable(error));
        // The timeout path must return well before the stub's 30 second sleep.
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("sonavell_unregister_*")}), before);
    }

    void desktopEntryRoundTrip_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << QStringLiteral("/opt/sonavell/sonavell");
        QTest::newRow("space and quotes") << QString::fromUtf8("/home/o/My Apps/O'Neil\u2019s/sonavell");
        QTest::newRow("shell characters") << QStringLiteral("/opt/a \"b\" $HOME `id` 100% c\\d/sonavell");
    }
    void desktopEntryRoundTrip() {
        QFETCH(QString, program);
        QTemporaryDir dir;
        const QString apps = dir.path() + QStringLiteral("/applications");
        const QStringList types = DesktopEntryRegistration::mimeTypes(
            FileAssociationService::audioExtensions() + FileAssociationService::videoExtensions());
        // A second install must write the same bytes and leave one .desktop file, so reinstalling
        // changes nothing.
        await(DesktopEntryRegistration::install(apps, program, types));
        const QString file = apps + QLatin1Char('/') + DesktopEntryRegistration::fileName();
        const QByteArray once = readAll(file);
        await(DesktopEntryRegistration::install(apps, program, types));
        QCOMPARE(readAll(file), once);
        QCOMPARE(QDir(apps).entryList({QStringLiteral("*.desktop")}).size(), 1);

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {file});
        // If desktop-file-validate cannot be started, waitForFinished returns false and the test
        // fails, so the tool must be on PATH.
        QVERIFY(validate.waitForFinished(10000));
        const QByteArray complaints = validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

        // Each row, including quotes, $, a backtick, % and a backslash, must come back as exactly
        // the program path followed by %F.
        QCOMPARE(execArguments(keyValue(once, "Exec")), (QStringList{program, QStringLiteral("%F")}));
        // Offered, never made the default.
        QVERIFY(!QFile::exists(apps + QStringLiteral("/mimeapps.list")));
        QVERIFY(!QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               QStringLiteral("/mimeapps.list")));
    }

    // The list must hold the named types, contain only audio/ and video/ types, and repeat none,
    // since removeDuplicates() returns how many it removed.
    void mimeTypesCoverEveryExtensionAndOnlyMedia() {
        const QStringList types = DesktopEntryRegistration::mimeTypes(
            FileAssociationService::audioExtensions() + FileAssociationService::videoExtensions());
        for (const QString& t : {"audio/mpeg", "audio/flac", "audio/ogg", "audio/x-ms-wma", "video/mp4",
                                 "video/x-matroska", "video/mp2t", "video/webm"})
            QVERIFY2(types.contains(t), qPrintable(t));
        for (const QString& t : types)
            QVERIFY2(t.startsWith(QLatin1String("audio/")) || t.startsWith(QLatin1String("video/")),
                     qPrintable(t));
        QStringList unique = types;
        QCOMPARE(unique.removeDuplicates(), 0);
        // Each extension is known under at least one media type.
        QMimeDatabase db;
        for (const QString& ext :
             FileAssociationService::audioExtensions() + FileAssociationService::videoExtensions()) {
            bool covered = false;
            // Each extension is looked up through a file name "x.<ext>"; it counts as covered if
            // any type the database gives for it is in the list.
            for (const QMimeType& m : db.mimeTypesForFileName(QStringLiteral("x.") + ext))
                covered = covered || types.contains(m.name());
            QVERIFY2(covered, qPrintable(ext));
        }
    }

    void serviceRegistersAndUnregistersInTheDataFolder() {
        const QString file = DesktopEntryRegistration::defaultApplicationsDir() + QLatin1Char('/') +
                             DesktopEntryRegistration::fileName();
        // The default folder must sit under the test's root, so registration never writes into the
        // real user folder.
        QVERIFY(file.startsWith(TestEnv::root())); // the private data folder
        // Nothing registered yet: removal still succeeds.
        await(FileAssociationService::unregisterAssociations());
        await(FileAssociationService::registerAssociations());
        QVERIFY(QFile::exists(file));
        const QString program = execArguments(keyValue(readAll(file), "Exec")).value(0);
        // The Exec program must be the running binary's canonical path.
        QCOMPARE(program, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        await(FileAssociationService::unregisterAssociations());
        QVERIFY(!QFile::exists(file));
    }

    // A removal pressed while a registration still runs must wait for it:
    // run side by side, each could report success over the other's work.
    void runsOneAtATime() {
        const QString log = TestEnv::root() + QStringLiteral("/cache-refreshes.log");
        QFile::remove(log);
        // Each cache refresh logs start, sleeps 0.4 s, then logs end. Overlapping runs would log
        // "start start end end".
        const QString stub = TestEnv::writeStub(
            QStringLiteral("update-desktop-database"),
            QByteArray("#!/bin/sh\necho start >> '") + log.toUtf8() + "'\n/bin/sleep 0.4\necho end >> '" +
                log.toUtf8() + "'\n");
        const QString file = DesktopEntryRegistration::defaultApplicationsDir() + QLatin1Char('/') +
                             DesktopEntryRegistration::fileName();

        // Both tasks are started before either is awaited, so the removal is queued while the
        // registration runs.
        auto registration = FileAssociationService::registerAssociations();
        auto removal = FileAssociationService::unregisterAssociations();
        QVERIFY(FileAssociationService::running());
        await(std::move(registration));
        await(std::move(removal));
        QVERIFY(!FileAssociationService::running());
        QCOMPARE(readAll(log), QByteArray("start\nend\nstart\nend\n"));
        // The file is absent because the removal ran after the registration.
        QVERIFY(!QFile::exists(file)); // the removal ran last

        QFile::remove(stub);

        // A failed run releases the next one (a file where the folder goes).
        const QString dir = DesktopEntryRegistration::defaultApplicationsDir();
        // A plain file put where the folder goes makes the install fail.
        QVERIFY(QDir(dir).removeRecursively());
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        bool failed = false;
        try {
            await(FileAssociationService::registerAssociations());
        } catch (const SonavellError&) {
            failed = true;
        }
        QVERIFY(failed);
        // Nothing is left marked as running after the failure, and the next registration goes
        // through once the blocker is gone.
        QVERIFY(!FileAssociationService::running());
        QVERIFY(QFile::remove(dir));
        await(FileAssociationService::registerAssociations());
        QVERIFY(QFile::exists(file));
        // Removes the entry again so later tests start with nothing registered.
        await(FileAssociationService::unregisterAssociations());
    }

    void unwritableFolderIsReported() {
        QTemporaryDir dir;
        const QString blocker = dir.path() + QStringLiteral("/applications");
        QFile f(blocker); // a file where the folder should be
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QString error;
        try {
            // An install into a path held by a file must throw a SonavellError with a non-empty
            // message.
            await(DesktopEntryRegistration::install(blocker, QStringLiteral("/opt/s"),
                                                    {QStringLiteral("audio/flac")}));
        } catch (const SonavellError& e) {
            error = e.message();
        }
        QVERIFY(!error.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileAssociationRegistration)
#include "test_file_association_registration.moc"
