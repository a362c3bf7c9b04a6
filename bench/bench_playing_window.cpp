// What playing music with the window open costs: the built player runs under
// a private X display (Xvfb with Mesa's software OpenGL, openbox) in a
// throw-away home with default settings (mpv's null output), is handed a
// file by a second start, and is measured side by side with a bare libmpv
// player (no video, null output) playing the same file as its own process
// over the same window of time. Printed per case: both processes' share of
// one core, their ratio, and the frames the window drew per second (counted
// from the scene graph's own frame log). Cases:
//   - the main window at 800 x 600 playing a music-like 256 kb/s MP3,
//     then the same window paused once the visualizers have decayed,
//   - the same at 1600 x 900,
//   - the 320 x 64 audio mini player playing a steady sine.
// Also the resident memory of the idle window and while playing.
// Usage: bench_playing_window [seconds=20]
// (`bench_playing_window --bare-player FILE` is the baseline it runs itself.)

#include "process_probe.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr double ratioTarget800 = 15;
constexpr double ratioTarget1600 = 25;
constexpr double ratioTargetMini = 3;
constexpr double pausedTargetPercent = 1;
constexpr double rssGrowthTargetMb = 40;
// The paused visualizers decay: the meter's peak lines, the slowest, fall
// from full height in about 250 display frames.
constexpr int decaySeconds = 7;
constexpr int pausedSeconds = 10;
constexpr int settleSeconds = 3;

bool run(const QString& program, const QStringList& args, int timeoutMs = 60000,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(3000);
    }
    return ok;
}

// Something like music: a chord whose notes swell at their own rates, a bass
// note struck twice a second, hi-hat noise between the strikes and a little
// pink noise under everything; left and right differ, so the scope has width.
bool makeMusic(const QString& path, int seconds) {
    const QString chord = QStringLiteral(
        "0.16*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))"
        "+0.12*sin(2*PI*277.18*t)*(0.5+0.5*sin(2*PI*0.31*t))"
        "+0.10*sin(2*PI*329.63*t)*(0.5+0.5*sin(2*PI*0.23*t+1))"
        "+0.06*sin(2*PI*880*t+3*sin(2*PI*5*t))*(0.5+0.5*sin(2*PI*0.13*t))"
        "+0.30*sin(2*PI*55*t)*exp(-6*mod(t,0.5))");
    QString left = chord + QStringLiteral("+0.05*sin(2*PI*1760*t)*exp(-20*mod(t+0.25,0.5))");
    QString right = chord + QStringLiteral("+0.04*sin(2*PI*2637*t)*exp(-14*mod(t,0.25))");
    // Commas inside a filter's arguments are escaped.
    left.replace(',', "\\,");
    right.replace(',', "\\,");
    return run("ffmpeg",
               {"-v", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("aevalsrc=%1|%2:s=44100:d=%3").arg(left, right).arg(seconds), "-f", "lavfi", "-i",
                QStringLiteral("anoisesrc=c=pink:a=0.04:d=%1:r=44100").arg(seconds), "-filter_complex",
                "[1:a]aformat=channel_layouts=stereo[n];[0:a][n]amix=inputs=2:normalize=0[a]", "-map", "[a]",
                "-c:a", "libmp3lame", "-b:a", "256k", "-metadata", "title=Study in A", "-metadata",
                "artist=Bench Ensemble", path},
               120000);
}

// A steady 440 Hz sine at the same level throughout.
bool makeSine(const QString& path, int seconds) {
    return run("ffmpeg",
               {"-v", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-ac", "2",
                "-c:a", "libmp3lame", "-b:a", "256k", "-metadata", "title=Tone", path},
               120000);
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

// Frames the scene graph drew so far, from its frame log (one line a frame
// with whichever render loop runs).
qint64 framesDrawn(const QString& logFile) {
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count("frame rendered in");
}

struct Reading {
    double player = -1; // % of one core
    double bare = -1;
    double fps = -1;
    double ratio() const { return player >= 0 && bare > 0 ? player / bare : -1; }
};

void verdict(const char* what, double value, const char* unit, double target, const char* targetText) {
    std::printf("%-46s %9.2f %-3s (target %s) %s\n", what, value, unit, targetText,
                value < 0         ? "NOT MEASURED"
                : value <= target ? "ok"
                                  : "MISSED");
}

void fail(const char* why) {
    std::fprintf(stderr, "bench_playing_window: %s\n", why);
    std::fflush(stderr);
}

// One run of the player in its own throw-away home.
class PlayerRun {
public:
    PlayerRun(const XSession& x, const QString& program) : _x(x), _program(program) {
        for (const char* sub : {"home/Documents", "config/marrowleaf", "data", "cache", "runtime"})
            QDir().mkpath(_root.path() + "/" + sub);
        QFile::setPermissions(_root.path() + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _env = x.environment();
        _env.insert("HOME", _root.path() + "/home");
        _env.insert("XDG_CONFIG_HOME", _root.path() + "/config");
        _env.insert("XDG_DATA_HOME", _root.path() + "/data");
        _env.insert("XDG_CACHE_HOME", _root.path() + "/cache");
        _env.insert("XDG_RUNTIME_DIR", _root.path() + "/runtime");
        _env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + _root.path() + "/runtime/no-session-bus");
        // One line per frame drawn; the bench counts them.
        _env.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true");
        _log = _root.path() + "/player.log";
    }
    ~PlayerRun() { stop(); }

    // Settings the user's store would hold; the rest stay at their defaults.
    void store(const QVariantMap& values) {
        QSettings s(_root.path() + "/config/marrowleaf/sonavell.conf", QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
    }

    bool start() {
        _player.setProcessEnvironment(_env);
        _player.setStandardOutputFile(QProcess::nullDevice());
        _player.setStandardErrorFile(_log);
        _player.start(_program, {});
        if (!_player.waitForStarted(5000))
            return false;
        _window = _x.waitForWindow("Sonavell", 60000);
        return _window.has_value();
    }

    // Hands the file over by a second start and waits for its play to count.
    bool play(const QString& file) {
        if (!run(_program, {file}, 20000, _env))
            return false;
        const QString db = _root.path() + "/home/Documents/" + databaseSubPath();
        return waitFor(
            [&] {
                QProcess q;
                q.start("sqlite3", {"-readonly", "-cmd", ".timeout 2000", db,
                                    QStringLiteral("SELECT play_count FROM tracks WHERE path = '%1'").arg(file)});
                return q.waitForFinished(10000) && q.readAllStandardOutput().trimmed() == "1";
            },
            20000);
    }

    std::optional<XSession::Geometry> geometry() const { return _window ? _x.geometry(*_window) : std::nullopt; }
    bool clickInWindow(int x, int y) const {
        const auto g = geometry();
        return g && _x.click(g->x + x, g->y + y);
    }
    qint64 pid() const { return _player.processId(); }
    double rssMb() const { return ProcessProbe::statusMb(pid(), "VmRSS:"); }
    qint64 frames() const { return framesDrawn(_log); }

    void stop() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(5000);
        }
    }

    // Where the library database lies under the home's Documents folder
    // (AppDatabase::defaultFilePath in the player's home).
    static QString databaseSubPath() { return "marrowleaf/sonavell/sonavell.sqlite"; }

private:
    const XSession& _x;
    QString _program;
    QTemporaryDir _root{QDir::tempPath() + "/sonavell-bench.XXXXXX"};
    QProcessEnvironment _env;
    QString _log;
    QProcess _player;
    std::optional<QString> _window;
};

// The player and, when given, the bare player on `file` over the same
// `seconds`: both shares of a core and the player's frames per second.
Reading measure(const PlayerRun& player, int seconds, const QString& bareFile = {}) {
    QProcess bare;
    if (!bareFile.isEmpty()) {
        bare.setStandardOutputFile(QProcess::nullDevice());
        bare.setStandardErrorFile(QProcess::nullDevice());
        bare.start(QCoreApplication::applicationFilePath(), {"--bare-player", bareFile});
        if (!bare.waitForStarted(5000))
            return {};
        QThread::sleep(settleSeconds);
    }
    Reading r;
    const auto p0 = ProcessProbe::cpuSeconds(player.pid());
    const auto b0 = bareFile.isEmpty() ? std::nullopt : ProcessProbe::cpuSeconds(bare.processId());
    const qint64 f0 = player.frames();
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const auto p1 = ProcessProbe::cpuSeconds(player.pid());
    const auto b1 = bareFile.isEmpty() ? std::nullopt : ProcessProbe::cpuSeconds(bare.processId());
    const qint64 f1 = player.frames();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    if (p0 && p1)
        r.player = 100.0 * (*p1 - *p0) / elapsed;
    if (b0 && b1)
        r.bare = 100.0 * (*b1 - *b0) / elapsed;
    if (f0 >= 0 && f1 >= 0)
        r.fps = double(f1 - f0) / elapsed;
    if (bare.state() != QProcess::NotRunning) {
        bare.kill();
        bare.waitForFinished(5000);
    }
    return r;
}

void print(const char* what, const Reading& r, double target, const char* targetText) {
    std::printf("%-46s player %6.2f %%, bare mpv %5.2f %%, %6.1f frames/s\n", what, r.player, r.bare, r.fps);
    verdict("  ratio player / bare mpv", r.ratio(), "x", target, targetText);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--bare-player") == 0)
        return ProcessProbe::barePlayer(argv[2]);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 20;
    const QString program = QCoreApplication::applicationDirPath() + "/sonavell";

    QTemporaryDir media(QDir::tempPath() + "/sonavell-bench-media.XXXXXX");
    const QString music = media.path() + "/study.mp3";
    const QString sine = media.path() + "/tone.mp3";
    // Long enough for every case's settling and measuring.
    const int length = 3 * settleSeconds + seconds + decaySeconds + pausedSeconds + 60;
    if (!media.isValid() || !makeMusic(music, length) || !makeSine(sine, length)) {
        fail("could not make the media (ffmpeg with libmp3lame)");
        return 1;
    }
    XSession x;
    if (!x.start()) {
        fail("Xvfb and openbox must start");
        return 1;
    }
    std::printf("each case over %d s, side by side with a bare libmpv player on the same file\n", seconds);
    std::fflush(stdout);

    // 1. 800 x 600 (a fresh store's window), then paused.
    {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}});
        if (!player.start()) {
            fail("the main window did not show");
            return 1;
        }
        const auto g = player.geometry();
        QThread::sleep(5);
        const double idleRss = player.rssMb();
        const Reading idle = measure(player, 5);
        std::printf("%-46s %9.2f MB, %5.2f %% of a core, %5.1f frames/s\n", "idle window: resident memory", idleRss,
                    idle.player, idle.fps);
        if (!player.play(music)) {
            fail("the 800 x 600 window did not play the file");
            return 1;
        }
        QThread::sleep(settleSeconds);
        const Reading playing = measure(player, seconds, music);
        print(qPrintable(QStringLiteral("playing at %1 x %2").arg(g->width).arg(g->height)), playing,
              ratioTarget800, "<= 15x");
        const double playingRss = player.rssMb();
        std::printf("%-46s %9.2f MB (idle %.2f MB, growth %.2f MB)\n", "resident memory while playing",
                    playingRss, idleRss, playingRss - idleRss);
        verdict("  growth over idle", playingRss - idleRss, "MB", rssGrowthTargetMb, "<= 40 MB");
        std::printf("%-46s %9.2f MB\n", "  peak resident memory", ProcessProbe::statusMb(player.pid(), "VmHWM:"));
        // Pause with the play button of the control row (its centre 72 px
        // from the left, 28 px above the bottom edge).
        if (!player.clickInWindow(72, g->height - 28))
            fail("the pause click failed");
        QThread::sleep(decaySeconds);
        const Reading paused = measure(player, pausedSeconds);
        std::printf("%-46s player %6.2f %%, %6.1f frames/s\n", "paused, visualizers decayed", paused.player,
                    paused.fps);
        verdict("  paused, processor", paused.player, "%", pausedTargetPercent, "< 1 % of a core");
        std::fflush(stdout);
    }

    // 2. 1600 x 900.
    {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}, {"x", 0}, {"y", 0}, {"w", 1600}, {"h", 900}});
        if (!player.start() || !player.play(music)) {
            fail("the 1600 x 900 window did not play the file");
            return 1;
        }
        const auto g = player.geometry();
        QThread::sleep(settleSeconds);
        const Reading playing = measure(player, seconds, music);
        print(qPrintable(QStringLiteral("playing at %1 x %2").arg(g->width).arg(g->height)), playing,
              ratioTarget1600, "<= 25x");
    }

    // 3. The audio mini player on a steady tone: its button ends the audio
    // control row, 23 px in from the right.
    {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}});
        if (!player.start() || !player.play(sine)) {
            fail("the window did not play the tone");
            return 1;
        }
        const auto g = player.geometry();
        player.clickInWindow(g->width - 23, g->height - 28);
        if (!waitFor(
                [&] {
                    const auto now = player.geometry();
                    return now && now->width == 320 && now->height == 64;
                },
                20000)) {
            fail("the mini player did not open");
            return 1;
        }
        QThread::sleep(settleSeconds);
        const Reading mini = measure(player, seconds, sine);
        print("audio mini player 320 x 64, steady tone", mini, ratioTargetMini, "<= 3x");
    }
    x.stop();
    return 0;
}
