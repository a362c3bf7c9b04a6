// What playing costs with the window open, as a new user's machine without
// a GPU draws it: the built player runs under a private X display (Xvfb with
// Mesa's software OpenGL, openbox) in a throw-away home with default
// settings (mpv's null output) and is handed its file by a second start.
// Each case measures, side by side over the same seconds on the same X
// server (so that all see the same load), the player and its yardsticks:
//   - an empty Qt Quick window at Qt's defaults animating one small square,
//     of the player's size (Debian's `qml` runtime on a file the bench
//     writes),
//   - a bare `mpv --no-video --ao=null` on the same file,
//   - for the video, mpv's own window showing the same clip.
// Printed per case: shares of one core, their ratios, the frames the
// windows drew per second (the scene graph's own frame log) and, for video,
// the clip's frames the screen showed per second (read back from the X
// server). Cases:
//   - music (a music-like 256 kb/s MP3) at 800 x 600, then minimised, then
//     paused once the visualizers have decayed,
//   - music at 1600 x 900,
//   - the 320 x 64 audio mini player on a steady sine,
//   - a 30 fps clip in the content area, full screen and the mini video
//     window.
// Run it pinned to the cores it may use (`taskset -c 2-9 ...`): every
// process it starts inherits them, and it prints how many there are.
// Usage: bench_playing_window [seconds=20] [case ...], the cases among
// "small" (800 x 600 and its minimised and paused states), "large"
// (1600 x 900), "mini" and "video"; all of them by default.

#include "player/video_surface.h"
#include "media_fixtures.h"
#include "process_probe.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// Playing music with the window shown costs no more than the empty window.
constexpr double ratioTargetWindow = 1.0;
constexpr double videoFpsTarget = 28;
constexpr double ratioTargetMini = 3;
constexpr double ratioTargetMinimised = 2;
// "0 %": less than one clock tick in two seconds.
constexpr double pausedTargetPercent = 0.5;
// The paused visualizers decay: the meter's peak lines, the slowest, fall
// from full height in about 250 display frames.
constexpr int decaySeconds = 7;
constexpr int pausedSeconds = 10;
constexpr int settleSeconds = 3;
// The video clip's frames are read off the screen for this long.
constexpr int videoSeconds = 8;
const QSize videoSize(1280, 720);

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
// with whichever render loop runs); -1 without a log.
qint64 framesDrawn(const QString& logFile) {
    QFile f(logFile);
    if (logFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count("rendered");
}

// The environment of a process whose frames are counted.
QProcessEnvironment withFrameLog(QProcessEnvironment env) {
    env.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true");
    return env;
}

// A process measured: its id and its frame log (none for the bare player).
struct Measured {
    qint64 pid = 0;
    QString frameLog;
};

struct Reading {
    double cpu = -1; // % of one core
    double fps = -1; // frames drawn per second
};

double ratio(double a, double b) { return a >= 0 && b > 0 ? a / b : -1; }

// All of `who` over the same `seconds`. `during` runs meanwhile (it may take
// the time itself); the readings span its run and the rest of `seconds`.
QList<Reading> measure(const QList<Measured>& who, double seconds, const std::function<void()>& during = {}) {
    QList<std::optional<double>> cpu0;
    QList<qint64> frames0;
    for (const Measured& m : who) {
        cpu0 << ProcessProbe::cpuSeconds(m.pid);
        frames0 << framesDrawn(m.frameLog);
    }
    QElapsedTimer wall;
    wall.start();
    if (during)
        during();
    const qint64 left = qint64(seconds * 1000) - wall.elapsed();
    if (left > 0)
        QThread::msleep(left);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    QList<Reading> out;
    for (int i = 0; i < who.size(); ++i) {
        Reading r;
        const auto c1 = ProcessProbe::cpuSeconds(who[i].pid);
        if (cpu0[i] && c1)
            r.cpu = 100.0 * (*c1 - *cpu0[i]) / elapsed;
        const qint64 f1 = framesDrawn(who[i].frameLog);
        if (frames0[i] >= 0 && f1 >= 0)
            r.fps = double(f1 - frames0[i]) / elapsed;
        out << r;
    }
    return out;
}

void verdict(const char* what, double value, const char* unit, bool met, const char* targetText) {
    std::printf("  %-44s %9.2f %-3s (target %s) %s\n", what, value, unit, targetText,
                value < 0 ? "NOT MEASURED"
                : met     ? "ok"
                          : "MISSED");
    std::fflush(stdout);
}

void fail(const char* why) {
    std::fprintf(stderr, "bench_playing_window: %s\n", why);
    std::fflush(stderr);
}

// A helper process that runs for one case and is killed at its end.
class Helper {
public:
    ~Helper() { stop(); }
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& log = {}) {
        _p.setProcessEnvironment(env);
        _p.setStandardOutputFile(QProcess::nullDevice());
        _p.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log);
        _p.start(program, args);
        _log = log;
        return _p.waitForStarted(5000);
    }
    void stop() {
        if (_p.state() != QProcess::NotRunning) {
            _p.kill();
            _p.waitForFinished(5000);
        }
    }
    Measured measured() const { return {_p.processId(), _log}; }

private:
    QProcess _p;
    QString _log;
};

// The bare player on `file`: mpv's own program, or the same settings through
// libmpv when it is not installed.
bool startBare(Helper& bare, const QString& file) {
    const QString mpv = QStandardPaths::findExecutable("mpv");
    if (!mpv.isEmpty())
        return bare.start(mpv, {"--no-config", "--no-video", "--ao=null", "--really-quiet", file},
                          QProcessEnvironment::systemEnvironment());
    return bare.start(QCoreApplication::applicationFilePath(), {"--bare-player", file},
                      QProcessEnvironment::systemEnvironment());
}

// The empty Qt Quick window of `size` animating one 20-px square, with
// every setting at Qt's default.
bool startReference(Helper& reference, const XSession& x, const QTemporaryDir& dir, QSize size) {
    const QString qml = QStandardPaths::findExecutable("qml", {QStringLiteral("/usr/lib/qt6/bin")}).isEmpty()
                            ? QStandardPaths::findExecutable("qml")
                            : QStandardPaths::findExecutable("qml", {QStringLiteral("/usr/lib/qt6/bin")});
    if (qml.isEmpty())
        return false;
    const QString file = dir.filePath(QStringLiteral("reference_%1x%2.qml").arg(size.width()).arg(size.height()));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("import QtQuick\n"
                           "Window {\n"
                           "    title: \"Reference\"; width: %1; height: %2; visible: true\n"
                           "    Rectangle {\n"
                           "        width: 20; height: 20; color: \"black\"\n"
                           "        NumberAnimation on x { from: 0; to: %3; duration: 4000; loops: Animation.Infinite }\n"
                           "    }\n"
                           "}\n")
                .arg(size.width())
                .arg(size.height())
                .arg(size.width() - 20)
                .toUtf8());
    f.close();
    return reference.start(qml, {file}, withFrameLog(x.environment()), file + QStringLiteral(".log")) &&
           x.waitForWindow("Reference", 20000).has_value();
}

// One run of the player in its own throw-away home.
class PlayerRun {
public:
    PlayerRun(const XSession& x, const QString& program) : _x(x), _program(program) {
        for (const char* sub : {"home/Documents", "config/marrowleaf", "data", "cache", "runtime"})
            QDir().mkpath(_root.path() + "/" + sub);
        QFile::setPermissions(_root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _env = withFrameLog(x.environment());
        _env.insert("HOME", _root.path() + "/home");
        _env.insert("XDG_CONFIG_HOME", _root.path() + "/config");
        _env.insert("XDG_DATA_HOME", _root.path() + "/data");
        _env.insert("XDG_CACHE_HOME", _root.path() + "/cache");
        _env.insert("XDG_RUNTIME_DIR", _root.path() + "/runtime");
        _env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + _root.path() + "/runtime/no-session-bus");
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
    bool play(const QString& file) { return hand(file) && playCounted(file); }
    bool hand(const QString& file) const { return run(_program, {file}, 20000, _env); }
    bool playCounted(const QString& file) const {
        const QString db = _root.path() + "/home/Documents/marrowleaf/sonavell/sonavell.sqlite";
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
    bool clickInWindow(int x, int y, int count = 1) const {
        const auto g = geometry();
        return g && _x.click(g->x + x, g->y + y, 1, count);
    }
    // Waits for the window to take `size`.
    bool waitForSize(QSize size) const {
        return waitFor(
            [&] {
                const auto now = geometry();
                return now && now->width == size.width() && now->height == size.height();
            },
            20000);
    }
    bool activate() const { return _window && _x.xdotool({"windowactivate", *_window}).has_value(); }
    Measured measured() const { return {_player.processId(), _log}; }
    double rssMb() const { return ProcessProbe::statusMb(_player.processId(), "VmRSS:"); }
    double peakMb() const { return ProcessProbe::statusMb(_player.processId(), "VmHWM:"); }
    int threads(const char* prefix) const {
        int n = 0;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(_player.processId());
        for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + "/" + t + "/comm");
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
                ++n;
        }
        return n;
    }

    void stop() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(5000);
        }
    }

private:
    const XSession& _x;
    QString _program;
    QTemporaryDir _root{QDir::tempPath() + "/sonavell-bench.XXXXXX"};
    QProcessEnvironment _env;
    QString _log;
    QProcess _player;
    std::optional<QString> _window;
};

void printLine(const char* who, const Reading& r) {
    // A process without a frame log (mpv) has no frame count.
    if (r.fps < 0)
        std::printf("  %-44s %7.2f %% of a core\n", who, r.cpu);
    else
        std::printf("  %-44s %7.2f %% of a core, %6.1f frames/s\n", who, r.cpu, r.fps);
    std::fflush(stdout);
}

// Music in the player beside the empty window of the same size and the bare
// player; the player's reading.
Reading musicCase(const XSession& x, const QTemporaryDir& dir, const PlayerRun& player, const QString& file,
                  double seconds, const char* title) {
    const auto g = player.geometry();
    Helper reference, bare;
    if (!g || !startReference(reference, x, dir, QSize(g->width, g->height)) || !startBare(bare, file)) {
        fail("the empty window or the bare player did not start");
        return {};
    }
    QThread::sleep(settleSeconds);
    const QList<Reading> r = measure({player.measured(), reference.measured(), bare.measured()}, seconds);
    std::printf("%s (%d x %d)\n", title, g->width, g->height);
    printLine("player", r[0]);
    printLine("empty Qt Quick window, same size", r[1]);
    printLine("bare mpv", r[2]);
    verdict("player / empty window", ratio(r[0].cpu, r[1].cpu), "x",
            ratio(r[0].cpu, r[1].cpu) <= ratioTargetWindow, "<= 1.0x");
    std::printf("  %-44s %9.2f x\n", "player / bare mpv", ratio(r[0].cpu, r[2].cpu));
    std::fflush(stdout);
    return r[0];
}

// The points of a counting clip's eight columns (at mid-height) where a view
// of `box` (screen coordinates) shows a frame of `frame` pixels.
QList<QPoint> columnPoints(const QRect& box, QSize frame, VideoSurface::FillMode mode) {
    const auto placed = VideoSurface::place(QSizeF(frame), QSizeF(box.size()), mode);
    QList<QPoint> points;
    for (int bit = 0; bit < 8; ++bit) {
        const double fx = ((bit + 0.5) * frame.width() / 8 - placed.source.x()) / placed.source.width();
        const double fy = (frame.height() / 2.0 - placed.source.y()) / placed.source.height();
        points << box.topLeft() + QPoint(int(placed.target.x() + fx * placed.target.width()),
                                         int(placed.target.y() + fy * placed.target.height()));
    }
    return points;
}

// The clip's frames the screen showed per second at `points`, over `seconds`.
double shownFps(const XSession& x, const QList<QPoint>& points, double seconds) {
    const int left = points.first().x();
    const QList<QByteArray> rows =
        XSession::grabRows(x.display(), left, points.first().y(), points.last().x() - left + 1, seconds);
    if (rows.isEmpty())
        return -1;
    int distinct = 0, last = -1;
    for (const QByteArray& row : rows) {
        const int n = MediaFixtures::countedFrame([&](int bit) { return int(uchar(row[points[bit].x() - left])); });
        if (n != last)
            ++distinct;
        last = n;
    }
    return distinct / seconds;
}

// The video view's box in the window: the black (or white) area that runs
// from the title bar down the window's left edge and from there to the right
// (across the picture's columns, whose edges a few grey pixels blur).
std::optional<QRect> videoBox(const XSession& x, const XSession::Geometry& g) {
    const QImage shot = x.screenshot(g.x, g.y, g.width, g.height);
    if (shot.isNull())
        return std::nullopt;
    auto inVideo = [&](int px, int py) {
        const QRgb c = shot.pixel(px, py);
        const int lo = std::min({qRed(c), qGreen(c), qBlue(c)}), hi = std::max({qRed(c), qGreen(c), qBlue(c)});
        return hi < 12 || lo > 243;
    };
    const int top = 30, probeX = 4;
    if (!inVideo(probeX, top + 4))
        return std::nullopt;
    int bottom = top + 4;
    while (bottom + 1 < shot.height() && inVideo(probeX, bottom + 1))
        ++bottom;
    int right = probeX;
    for (int px = probeX, outside = 0; px < shot.width() && outside < 8; ++px) {
        if (inVideo(px, top + 4)) {
            right = px;
            outside = 0;
        } else {
            ++outside;
        }
    }
    return QRect(g.x, g.y + top, right + 1, bottom - top + 1);
}

// The video's frame rate as the screen shows it in `box`, and the player's
// cost meanwhile.
void videoCase(const XSession& x, const PlayerRun& player, const QRect& box, VideoSurface::FillMode mode,
               const char* title) {
    double fps = -1;
    const QList<Reading> r = measure({player.measured()}, videoSeconds,
                                     [&] { fps = shownFps(x, columnPoints(box, videoSize, mode), videoSeconds); });
    std::printf("%s (view %d x %d)\n", title, box.width(), box.height());
    printLine("player", r[0]);
    verdict("clip frames shown per second", fps, "", fps >= videoFpsTarget, ">= 28 of 30");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--bare-player") == 0)
        return ProcessProbe::barePlayer(argv[2]);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 20;
    QStringList cases = QCoreApplication::arguments().mid(2);
    if (cases.isEmpty())
        cases = {"small", "large", "mini", "video"};
    const QString program = QCoreApplication::applicationDirPath() + "/sonavell";

    QTemporaryDir media(QDir::tempPath() + "/sonavell-bench-media.XXXXXX");
    const QString music = media.path() + "/study.mp3";
    const QString sine = media.path() + "/tone.mp3";
    // Long enough for every case's settling and measuring.
    const int length = 6 * settleSeconds + 3 * seconds + decaySeconds + pausedSeconds + 60;
    if (!media.isValid() || !makeMusic(music, length) || !makeSine(sine, length)) {
        fail("could not make the media (ffmpeg with libmp3lame)");
        return 1;
    }
    const QString clip = MediaFixtures::countingClip(6 * settleSeconds + 4 * videoSeconds + 30, 30, videoSize);
    if (clip.isEmpty()) {
        fail("could not make the video clip");
        return 1;
    }
    XSession x;
    if (!x.start()) {
        fail("Xvfb and openbox must start");
        return 1;
    }
    std::printf("cores: %d of the machine's %ld (every process runs on the same ones)\n",
                QThread::idealThreadCount(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("each case over %d s, side by side on one X server\n\n", seconds);
    std::fflush(stdout);

    // 1. 800 x 600 (a fresh store's window): idle, playing, minimised, paused.
    if (cases.contains("small")) {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}});
        if (!player.start()) {
            fail("the main window did not show");
            return 1;
        }
        const auto g = player.geometry();
        QThread::sleep(5);
        const double idleRss = player.rssMb();
        const Reading idle = measure({player.measured()}, 5)[0];
        std::printf("idle window: %.2f MB resident, %.2f %% of a core, %.1f frames/s\n\n", idleRss, idle.cpu,
                    idle.fps);
        if (!player.play(music)) {
            fail("the 800 x 600 window did not play the file");
            return 1;
        }
        QThread::sleep(settleSeconds);
        std::printf("rasteriser threads in the player: %d\n", player.threads("llvmpipe"));
        musicCase(x, media, player, music, seconds, "music, main window");
        const double playingRss = player.rssMb();
        std::printf("  %-44s %9.2f MB (idle %.2f MB, growth %.2f MB, peak %.2f MB)\n\n", "resident memory",
                    playingRss, idleRss, playingRss - idleRss, player.peakMb());

        // Minimised with the title bar's button (the third from the right,
        // 40 px each).
        player.clickInWindow(g->width - 100, 15);
        QThread::sleep(settleSeconds);
        {
            Helper bare;
            startBare(bare, music);
            QThread::sleep(settleSeconds);
            const QList<Reading> r = measure({player.measured(), bare.measured()}, seconds);
            std::printf("music, window minimised\n");
            printLine("player", r[0]);
            printLine("bare mpv", r[1]);
            verdict("player / bare mpv", ratio(r[0].cpu, r[1].cpu), "x",
                    ratio(r[0].cpu, r[1].cpu) < ratioTargetMinimised, "< 2x");
            std::printf("\n");
        }
        player.activate();
        QThread::sleep(settleSeconds);
        // Pause with the play button of the control row (its centre 72 px
        // from the left, 28 px above the bottom edge).
        if (!player.clickInWindow(72, g->height - 28))
            fail("the pause click failed");
        QThread::sleep(decaySeconds);
        const Reading paused = measure({player.measured()}, pausedSeconds)[0];
        std::printf("paused, visualizers decayed\n");
        printLine("player", paused);
        verdict("player, paused", paused.cpu, "%", paused.cpu < pausedTargetPercent, "0 %, under 0.5 %");
        std::printf("\n");
    }

    // 2. 1600 x 900.
    if (cases.contains("large")) {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}, {"x", 0}, {"y", 0}, {"w", 1600}, {"h", 900}});
        if (!player.start() || !player.play(music)) {
            fail("the 1600 x 900 window did not play the file");
            return 1;
        }
        QThread::sleep(settleSeconds);
        musicCase(x, media, player, music, seconds, "music, main window");
        std::printf("\n");
    }

    // 3. The audio mini player on a steady tone: its button ends the audio
    // control row, 23 px in from the right.
    if (cases.contains("mini")) {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}});
        if (!player.start() || !player.play(sine)) {
            fail("the window did not play the tone");
            return 1;
        }
        const auto g = player.geometry();
        player.clickInWindow(g->width - 23, g->height - 28);
        if (!player.waitForSize(QSize(320, 64))) {
            fail("the mini player did not open");
            return 1;
        }
        QThread::sleep(settleSeconds);
        Helper bare;
        startBare(bare, sine);
        QThread::sleep(settleSeconds);
        const QList<Reading> r = measure({player.measured(), bare.measured()}, seconds);
        std::printf("audio mini player 320 x 64, steady tone\n");
        printLine("player", r[0]);
        printLine("bare mpv", r[1]);
        verdict("player / bare mpv", ratio(r[0].cpu, r[1].cpu), "x", ratio(r[0].cpu, r[1].cpu) <= ratioTargetMini,
                "<= 3x");
        std::printf("\n");
    }

    // 4. A 30 fps clip: in the content area of the 800 x 600 window, full
    // screen (a double click on the picture) and the mini video window (the
    // control row's last button), then mpv's own window of the same size.
    if (cases.contains("video")) {
        PlayerRun player(x, program);
        player.store({{"audioDriver", "null"}});
        if (!player.start() || !player.hand(clip)) {
            fail("the window did not take the clip");
            return 1;
        }
        const auto g = player.geometry();
        std::optional<QRect> box;
        waitFor(
            [&] {
                box = g ? videoBox(x, *g) : std::nullopt;
                return box.has_value();
            },
            20000);
        QThread::sleep(settleSeconds);
        if (!box) {
            fail("the video view was not found on the screen");
            return 1;
        }
        videoCase(x, player, *box, VideoSurface::Fit, "30 fps clip, content area");
        player.clickInWindow(box->center().x() - g->x, box->center().y() - g->y, 2);
        if (player.waitForSize(QSize(1920, 1080))) {
            QThread::sleep(settleSeconds);
            videoCase(x, player, QRect(0, 0, 1920, 1080), VideoSurface::Fit, "30 fps clip, full screen");
            x.key({"Escape"});
            player.waitForSize(QSize(g->width, g->height));
            QThread::sleep(settleSeconds);
        } else {
            fail("full screen did not open");
        }
        player.clickInWindow(g->width - 23, g->height - 28);
        QThread::sleep(settleSeconds);
        const auto mini = player.geometry();
        if (mini && mini->width < g->width)
            videoCase(x, player, QRect(mini->x, mini->y, mini->width, mini->height), VideoSurface::Cover,
                      "30 fps clip, mini video window");
        else
            fail("the mini video window did not open");
        player.stop();

        Helper mpv;
        const QString mpvProgram = QStandardPaths::findExecutable("mpv");
        if (!mpvProgram.isEmpty() &&
            mpv.start(mpvProgram,
                      {"--no-config", "--ao=null", "--really-quiet", "--title=mpv reference", "--geometry=800x600+0+0",
                       "--no-border", clip},
                      x.environment()) &&
            x.waitForWindow("mpv reference", 20000)) {
            QThread::sleep(settleSeconds);
            double fps = -1;
            const QList<Reading> r = measure({mpv.measured()}, videoSeconds, [&] {
                fps = shownFps(x, columnPoints(QRect(0, 0, 800, 600), videoSize, VideoSurface::Fit), videoSeconds);
            });
            std::printf("30 fps clip, mpv's own window (800 x 600)\n");
            printLine("mpv", r[0]);
            std::printf("  %-44s %9.2f\n", "clip frames shown per second", fps);
        }
    }
    x.stop();
    return 0;
}
