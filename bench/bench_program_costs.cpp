// What the real program costs a user: it starts the built player under a
// private X display (Xvfb with openbox) in a throw-away home on a library of
// 20,000 tracks with covers and prints
//   - its resident memory after the whole track table has been scrolled once
//     with the mouse wheel,
//   - the processor time of the idle window (nothing playing, pointer still)
//     over 10 s,
//   - the processor time of playing a file with the window minimised, against
//     a bare libmpv player (no video, null output) on the same file, and our
//     playback engine alone without a window (the split between the two).
// Usage: bench_program_costs [tracks=20000]
// (`bench_program_costs --bare-player FILE` is the baseline it runs itself,
// `--engine-player FILE` the engine without a window.)

#include "library/database.h"
#include "playback/audio_service.h"
#include "player/mpv_audio_player.h"
#include "utils/async.h"
#include "state/settings_store.h"
#include "process_probe.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

constexpr double rssTargetMb = 400;
constexpr double idleTargetPercent = 1;
constexpr double playRatioTarget = 2;
constexpr int measureSeconds = 10;
// Playing costs about one percent of a core: a longer window, so that one
// clock tick moves the ratio less.
constexpr int playSeconds = 20;
// The table's row height and the rows one wheel notch moves.
constexpr int rowHeight = 26;
constexpr int rowsPerNotch = 3;

// ------------------------------------------------------------------ baseline

// Our playback engine alone, without a window or screens: the program's two
// players, their taps (nobody leases the feeds) and property observations on
// the same file. What the program costs beyond this is the screens' share.
int enginePlayer(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto* audio = new AudioService;
    audio->setPlayerFactory([](QObject* parent) {
        return new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
    });
    fireAndForget(audio->init(), QStringLiteral("bench.init"));
    fireAndForget(audio->play(QString::fromLocal8Bit(argv[2])), QStringLiteral("bench.play"));
    return app.exec();
}

// --------------------------------------------------------------- /proc reads

using ProcessProbe::barePlayer;
using ProcessProbe::cpuSeconds;
using ProcessProbe::statSeconds;
using ProcessProbe::statusMb;

// Each thread's time so far, keyed by "name (id)".
QMap<QString, double> threadSeconds(qint64 pid) {
    QMap<QString, double> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + "/" + tid + "/comm");
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : tid;
        if (const auto t = statSeconds(tasks + "/" + tid + "/stat"))
            out.insert(QStringLiteral("%1 (%2)").arg(name, tid), *t);
    }
    return out;
}

// The threads that used the most between two readings, as percent of a core.
void printBusiestThreads(const QMap<QString, double>& before, const QMap<QString, double>& after,
                         double seconds) {
    QList<QPair<double, QString>> used;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        used.append({100.0 * (it.value() - before.value(it.key(), 0.0)) / seconds, it.key()});
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(6, used.size()) && used[i].first > 0; ++i)
        std::printf("    thread %-36s %9.2f %%\n", qPrintable(used[i].second), used[i].first);
}

// Percent of one core the process used over the next `seconds` (resolution:
// one clock tick, 1/100 s on Linux, over the whole window).
std::optional<double> cpuPercent(qint64 pid, int seconds) {
    const auto before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const auto after = cpuSeconds(pid);
    if (!before || !after)
        return std::nullopt;
    return 100.0 * (*after - *before) / (double(wall.nsecsElapsed()) / 1e9);
}

// ------------------------------------------------------------------ fixtures

bool run(const QString& program, const QStringList& args, int timeoutMs = 60000,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A tone with a little noise, so that the spectrum and the tap have work.
bool makeTone(const QString& path, int hz, int seconds, const QString& cover = {}) {
    const QString wave = QStringLiteral("0.3*sin(2*PI*%1*t)+0.1*sin(2*PI*%2*t)").arg(hz).arg(hz * 2.01);
    QStringList args{"-v", "error", "-y"};
    args << "-f"
         << "lavfi"
         << "-i" << QStringLiteral("aevalsrc=%1|%1:s=44100:d=%2").arg(wave).arg(seconds);
    args << "-f"
         << "lavfi"
         << "-i" << QStringLiteral("anoisesrc=c=pink:a=0.05:d=%1:r=44100").arg(seconds);
    QStringList maps{"-filter_complex", "[0:a][1:a]amix=inputs=2:normalize=0[a]", "-map", "[a]"};
    if (!cover.isEmpty()) {
        args << "-i" << cover;
        maps << "-map"
             << "2:v"
             << "-c:v"
             << "mjpeg"
             << "-disposition:v:0"
             << "attached_pic";
    }
    return run("ffmpeg", args + maps + QStringList{"-metadata", "title=Tone", path});
}

std::optional<QByteArray> makeCover(const QString& path, const QString& from, const QString& to) {
    if (!run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("gradients=s=300x300:c0=%1:c1=%2:nb_colors=2").arg(from, to),
                        "-frames:v", "1", "-q:v", "4", path}))
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// `count` library rows over a handful of real files: each row's path is a
// hard link to one of them, so every row names a file that plays; its cover
// is stored in the row the way an import stores an embedded one.
bool buildLibrary(const QString& root, int count) {
    const QString media = root + "/media";
    QDir().mkpath(media);
    const QStringList colours{"0x1b3a5c", "0xe0795a", "0x2f6b4f", "0xd8d06a", "0x5b2a6e", "0x8fb8de"};
    QList<QByteArray> covers;
    QStringList sources;
    for (int i = 0; i < 4; ++i) {
        const QString cover = QStringLiteral("%1/cover%2.jpg").arg(media).arg(i);
        const auto bytes = makeCover(cover, colours[i], colours[i + 2]);
        const QString source = QStringLiteral("%1/source%2.flac").arg(media).arg(i);
        if (!bytes || !makeTone(source, 150 + 60 * i, 4, cover))
            return false;
        covers << *bytes;
        sources << source;
    }
    AppDatabase db(AppDatabase::defaultFilePath());
    db.open();
    constexpr int batch = 1000;
    for (int start = 0; start < count; start += batch) {
        sql::Transaction tx(db.connection());
        for (int i = start; i < std::min(count, start + batch); ++i) {
            const QString folder =
                QStringLiteral("%1/artist %2/album %3").arg(media).arg(i % 300).arg(i % 2000);
            const QString path = QStringLiteral("%1/%2 - track.flac").arg(folder).arg(i);
            if (!QDir().mkpath(folder))
                return false;
            if (::link(QFile::encodeName(sources[i % sources.size()]).constData(),
                       QFile::encodeName(path).constData()) != 0)
                return false;
            TrackTags tags;
            tags.title = QStringLiteral("Track %1").arg(i);
            tags.artist = QStringLiteral("Artist %1").arg(i % 300);
            tags.album = QStringLiteral("Album %1").arg(i % 2000);
            tags.genre = QStringLiteral("Electronic");
            tags.year = 1990 + i % 30;
            tags.duration = 4;
            tags.trackNumber = i % 12 + 1;
            tags.sampleRate = 44100;
            tags.bitrate = 900;
            tags.artwork = covers[i % covers.size()];
            db.insertTrack(path, false, false, tags);
        }
        tx.commit();
    }
    return true;
}

std::optional<QString> query(const QString& sql) {
    QProcess p;
    p.start("sqlite3", {"-readonly", "-cmd", ".timeout 2000", AppDatabase::defaultFilePath(), sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (done())
            return true;
        QThread::msleep(200);
    }
    return false;
}

// One frame of a screen area, as raw pixels.
QByteArray grab(const XSession& x, const XSession::Geometry& area) {
    QProcess p;
    p.setProcessEnvironment(x.environment());
    p.start("ffmpeg", {"-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                       QStringLiteral("%1x%2").arg(area.width).arg(area.height), "-i",
                       QStringLiteral("%1+%2,%3").arg(x.display()).arg(area.x).arg(area.y), "-frames:v", "1",
                       "-f", "rawvideo", "-"});
    p.waitForFinished(20000);
    return p.readAllStandardOutput();
}

void verdict(const char* what, double value, const char* unit, double target, const char* targetText) {
    std::printf("%-44s %9.2f %-3s (target %s) %s\n", what, value, unit, targetText,
                value < 0         ? "NOT MEASURED"
                : value <= target ? "ok"
                                  : "MISSED");
}

void fail(const char* why) {
    std::fprintf(stderr, "bench_program_costs: %s\n", why);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--bare-player") == 0)
        return barePlayer(argv[2]);
    if (argc == 3 && qstrcmp(argv[1], "--engine-player") == 0)
        return enginePlayer(argc, argv);
    const int tracks = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 20000;

    // A private home for the program, set before anything reads the paths.
    QTemporaryDir root(QDir::tempPath() + "/sonavell-bench.XXXXXX");
    if (!root.isValid())
        return 1;
    for (const char* sub : {"home/Documents", "config", "data", "cache", "runtime"})
        QDir().mkpath(root.path() + "/" + sub);
    QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(root.path() + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.path() + "/cache"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path() + "/runtime"));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(root.path() + "/home/Documents"));
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName("unix:path=" + root.path() + "/runtime/no-session-bus"));
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + "/sonavell";

    std::printf("library of %d tracks with covers; idle over %d s, playing over %d s\n", tracks,
                measureSeconds, playSeconds);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    if (!buildLibrary(root.path(), tracks)) {
        fail("could not build the library (ffmpeg, links or the database)");
        return 1;
    }
    const QString playFile = root.path() + "/media/play.flac";
    if (!makeTone(playFile, 220, 120)) {
        fail("could not make the file to play");
        return 1;
    }
    std::printf("fixture built in %.1f s\n", clock.elapsed() / 1000.0);

    // The window large, with a tall docked library; mpv's null output.
    {
        SettingsStore settings;
        settings.setValue("audioDriver", "null");
        settings.setValue("x", 0);
        settings.setValue("y", 0);
        settings.setValue("w", 1600);
        settings.setValue("h", 1000);
        settings.setValue("libraryDockedHeight", 700);
        // The covers shown in the table, as a user who turned that column on.
        settings.setValue("library_table_col_ids", QStringList{"#", "artwork", "title", "artist", "album",
                                                               "genre", "year", "duration"});
    }

    XSession x;
    if (!x.start()) {
        fail("Xvfb and openbox must start");
        return 1;
    }
    QProcess player;
    player.setProcessEnvironment(x.environment());
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.setStandardOutputFile(QProcess::nullDevice());
    clock.restart();
    player.start(program, {});
    const auto window = player.waitForStarted(5000) ? x.waitForWindow("Sonavell", 60000) : std::nullopt;
    const auto g = window ? x.geometry(*window) : std::nullopt;
    if (!g) {
        fail("the main window did not show");
        return 1;
    }
    const qint64 pid = player.processId();
    std::printf("window shown after %.1f s at %dx%d\n", clock.elapsed() / 1000.0, g->width, g->height);
    QThread::sleep(5);
    std::printf("%-44s %9.2f MB\n", "resident memory after start", statusMb(pid, "VmRSS:"));

    // Scroll the whole table with the wheel, over the table's middle.
    const int px = g->x + g->width / 3, py = g->y + g->height - 300;
    x.xdotool({"mousemove", QString::number(px), QString::number(py)});
    const int notches = (tracks * rowHeight + rowsPerNotch * rowHeight - 1) / (rowsPerNotch * rowHeight) + 20;
    clock.restart();
    const bool scrolled =
        x.xdotool({"click", "--repeat", QString::number(notches), "--delay", "2", "5"}, 600000).has_value();
    // The table is at its end once a further notch changes nothing on screen.
    const XSession::Geometry tableArea{g->x + 200, g->y + g->height - 600, g->width - 600, 500};
    QByteArray before, after;
    waitFor(
        [&] {
            before = grab(x, tableArea);
            x.xdotool({"click", "5"});
            QThread::msleep(500);
            after = grab(x, tableArea);
            return !before.isEmpty() && before == after;
        },
        30000);
    std::printf("scrolled %d notches in %.1f s%s\n", notches, clock.elapsed() / 1000.0,
                scrolled && before == after ? "" : " (the end of the table was not confirmed)");
    QThread::sleep(3);
    const double rss = statusMb(pid, "VmRSS:");
    verdict("resident memory after scrolling the table", rss, "MB", rssTargetMb, "< 400 MB");
    std::printf("%-44s %9.2f MB\n", "peak resident memory", statusMb(pid, "VmHWM:"));
    std::fflush(stdout);

    // Idle: nothing plays, the pointer rests where the scroll left it.
    const auto idle = cpuPercent(pid, measureSeconds);
    verdict("idle window, processor", idle.value_or(-1), "%", idleTargetPercent, "< 1 % of a core");
    std::fflush(stdout);

    // Playing, minimised: the file handed over by a second start, the way a
    // file manager opens it.
    if (!run(program, {playFile}, 20000, x.environment()))
        fail("the second start did not hand the file over");
    const bool playing = waitFor(
        [&] {
            return query(QStringLiteral("SELECT play_count FROM tracks WHERE path = '%1'").arg(playFile)) ==
                   QStringLiteral("1");
        },
        20000);
    x.xdotool({"windowminimize", *window});
    QThread::sleep(3);
    const auto threadsBefore = threadSeconds(pid);
    const auto minimised = cpuPercent(pid, playSeconds);
    const auto threadsAfter = threadSeconds(pid);
    std::printf("%-44s %9.2f %%%s\n", "playing, window minimised, processor", minimised.value_or(-1),
                playing ? "" : " (playback not confirmed)");
    printBusiestThreads(threadsBefore, threadsAfter, playSeconds);
    std::fflush(stdout);
    player.kill();
    player.waitForFinished(5000);

    QProcess bare;
    bare.setStandardOutputFile(QProcess::nullDevice());
    bare.setStandardErrorFile(QProcess::nullDevice());
    bare.start(QCoreApplication::applicationFilePath(), {"--bare-player", playFile});
    std::optional<double> baseline;
    std::pair<QMap<QString, double>, QMap<QString, double>> bareThreads;
    if (bare.waitForStarted(5000)) {
        QThread::sleep(3);
        const auto bareBefore = threadSeconds(bare.processId());
        baseline = cpuPercent(bare.processId(), playSeconds);
        bareThreads = {bareBefore, threadSeconds(bare.processId())};
        bare.kill();
        bare.waitForFinished(5000);
    }
    std::printf("%-44s %9.2f %%\n", "bare libmpv player (no video, null output)", baseline.value_or(-1));
    printBusiestThreads(bareThreads.first, bareThreads.second, playSeconds);
    std::fflush(stdout);

    // The same engine without the window, for the split between playback
    // and the screens.
    QProcess engine;
    engine.setStandardOutputFile(QProcess::nullDevice());
    engine.setStandardErrorFile(QProcess::nullDevice());
    engine.start(QCoreApplication::applicationFilePath(), {"--engine-player", playFile});
    if (engine.waitForStarted(5000)) {
        QThread::sleep(3);
        const auto engineBefore = threadSeconds(engine.processId());
        const auto engineCost = cpuPercent(engine.processId(), playSeconds);
        const auto engineAfter = threadSeconds(engine.processId());
        std::printf("%-44s %9.2f %%\n", "our engine alone, no window", engineCost.value_or(-1));
        printBusiestThreads(engineBefore, engineAfter, playSeconds);
        engine.kill();
        engine.waitForFinished(5000);
    }
    const double ratio = minimised && baseline && *baseline > 0 ? *minimised / *baseline : -1;
    verdict("playing minimised / bare player", ratio, "x", playRatioTarget, "<= 2x");
    x.stop();
    return 0;
}
