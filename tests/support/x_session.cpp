/*
 * Runs a private Xvfb display and openbox as child processes and drives them with xdotool, xprop
 * and ffmpeg. start makes up to two tries, each through _startOnce. _startOnce reads the display
 * number Xvfb prints, then polls until openbox announces itself. Every later call depends on the
 * _display set there, which environment() passes on to each child. The input helpers return
 * whether xdotool exited with 0, and the grab helpers work in a temporary folder that is removed
 * when they return.
 */
#include "x_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>

XSession::~XSession() { stop(); }

std::optional<QString> XSession::_startOnce() {
    // -displayfd 1: Xvfb picks a free display and prints its number.
    _xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!_xvfb.waitForStarted(5000))
        return QStringLiteral("Xvfb did not start");
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // Reads until a newline ends the number or 10 s pass; a partial read just continues the loop.
    while (!out.contains('\n') && clock.elapsed() < 10000) {
        _xvfb.waitForReadyRead(500);
        out += _xvfb.readAllStandardOutput();
    }
    bool ok = false;
    // Trimming drops the newline, so output "99\n" becomes the display ":99".
    const int number = out.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(_xvfb.readAllStandardError());
    _display = QStringLiteral(":%1").arg(number);

    // openbox must connect to the new display, which is why _display is set before this call.
    _wm.setProcessEnvironment(environment());
    _wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _wm.start(QStringLiteral("openbox"), {});
    if (!_wm.waitForStarted(5000))
        return QStringLiteral("openbox did not start");
    // The window manager is up once it announces itself on the root window.
    while (clock.elapsed() < 30000) {
        // A fresh xprop runs every 100 ms until its output names a window id. The clock started
        // before the Xvfb wait, so the 30 s limit covers both steps.
        QProcess xprop;
        xprop.setProcessEnvironment(environment());
        xprop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished(3000);
        if (xprop.readAllStandardOutput().contains("window id"))
            return std::nullopt;
        QThread::msleep(100);
    }
    return QStringLiteral("openbox did not announce itself within 30 s");
}

bool XSession::start() {
    // A display server or window manager that did not come up on a busy
    // machine is started once more; the reason is logged either way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<QString> failure = _startOnce();
        // A failed try stops whichever of the two processes started before the next try.
        if (!failure)
            return true;
        qWarning("XSession: %s", qPrintable(*failure));
        stop();
    }
    return false;
}

void XSession::stop() {
    // The window manager is stopped before its display. Each process gets 3 s after terminate
    // before it is killed, and processes not running are skipped, so calling stop twice does
    // nothing more.
    for (QProcess* p : {&_wm, &_xvfb}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Before start, _display is empty, so DISPLAY is set to an empty value.
    env.insert(QStringLiteral("DISPLAY"), _display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

std::optional<QString> XSession::xdotool(const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xdotool"), args);
    // A run over the time-out is killed and treated like a non-zero exit.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::optional<XSession::Geometry> XSession::geometry(const QString& windowId) const {
    const auto out = xdotool({"getwindowgeometry", "--shell", windowId});
    if (!out)
        return std::nullopt;
    Geometry g;
    // xdotool's --shell output has lines such as WIDTH=800; negative values are accepted, so X=-5
    // sets x to -5.
    const QRegularExpression line(QStringLiteral("^(X|Y|WIDTH|HEIGHT)=(-?\\d+)$"), QRegularExpression::MultilineOption);
    int found = 0;
    for (auto it = line.globalMatch(*out); it.hasNext();) {
        const auto m = it.next();
        const int v = m.captured(2).toInt();
        const QString k = m.captured(1);
        (k == "X" ? g.x : k == "Y" ? g.y : k == "WIDTH" ? g.width : g.height) = v;
        ++found;
    }
    // A count other than four, for example when a key repeats, gives nothing rather than a
    // half-filled geometry.
    if (found != 4)
        return std::nullopt;
    return g;
}

std::optional<QString> XSession::waitForWindow(const QString& title, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    // Anchored and escaped, so the search matches the whole title literally: "A (1)" matches only
    // that title.
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    while (clock.elapsed() < timeoutMs) {
        const auto out = xdotool({"search", "--onlyvisible", "--name", pattern}, 3000);
        if (out && !out->trimmed().isEmpty())
            return out->trimmed().split('\n').first();
        QThread::msleep(100);
    }
    return std::nullopt;
}

bool XSession::click(int x, int y, int button, int count) const {
    // The pointer rests 0.25 s before the click; with count 2 the two clicks come 80 ms apart.
    return bool(xdotool({"mousemove", QString::number(x), QString::number(y), "sleep", "0.25", "click", "--repeat",
                         QString::number(count), "--delay", "80", QString::number(button)}));
}

namespace {

// Press at (sx, sy), then the moves to the tenths of (dx, dy) from the first
// one given, each followed by its pause, then release.
bool pressMoveRelease(const XSession& x, int sx, int sy, int dx, int dy, int firstTenth, const char* pause,
                      const char* firstPause) {
    // The pointer rests `pause` seconds on the start point before the button goes down.
    if (!x.xdotool({"mousemove", QString::number(sx), QString::number(sy), "sleep", pause, "mousedown", "1"}))
        return false;
    // Integer steps: with dx 100 and firstTenth 1 the moves go to +10, +20 and so on up to +100;
    // with firstTenth 2 the first move jumps to +20. Only the first move waits firstPause, and the
    // rest wait 0.05 s.
    for (int i = firstTenth; i <= 10; ++i)
        if (!x.xdotool({"mousemove", QString::number(sx + dx * i / 10), QString::number(sy + dy * i / 10), "sleep",
                        i == firstTenth ? firstPause : "0.05"}))
            return false;
    // Released after another `pause`, at (x + dx, y + dy).
    return bool(x.xdotool({"sleep", pause, "mouseup", "1"}));
}

} // namespace

bool XSession::drag(int x, int y, int dx, int dy) const {
    return pressMoveRelease(*this, x, y, dx, dy, 1, "0.25", "0.05");
}

bool XSession::windowManagerDrag(int x, int y, int dx, int dy) const {
    // With dx 300 the first move lands at +60, then +90 and so on up to +300.
    return pressMoveRelease(*this, x, y, dx, dy, 2, "0.2", "1");
}

bool XSession::key(const QStringList& chords) const {
    // All chords go in one xdotool run, 120 ms apart.
    return bool(xdotool(QStringList{"key", "--delay", "120"} + chords));
}

bool XSession::type(const QString& text) const { return bool(xdotool({"type", "--delay", "80", text})); }

bool XSession::closeWindow(const QString& windowId, QProcess& owner) const {
    for (int press = 0; press < 3; ++press) {
        // If xdotool fails, for example because the window is already gone, the result is whether
        // the owner has ended or ends within 10 s.
        if (!xdotool({"windowactivate", "--sync", windowId, "key", "--clearmodifiers", "alt+F4"}))
            return owner.state() == QProcess::NotRunning || owner.waitForFinished(10000);
        // Each press waits up to 10 s for the owner to end; three misses give false.
        if (owner.waitForFinished(10000))
            return true;
    }
    return false;
}

QString XSession::netState(const QString& windowId) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xprop"), {"-id", windowId, "_NET_WM_STATE"});
    // Output is read even after a time-out, giving an empty text.
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The whole 1920 x 1080 screen that Xvfb was started with.
QImage XSession::screenshot() const { return screenshot(0, 0, 1920, 1080); }

QImage XSession::screenshot(int x, int y, int width, int height) const {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.bmp"));
    QProcess ff;
    ff.setProcessEnvironment(environment());
    ff.start(QStringLiteral("ffmpeg"),
             {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", QStringLiteral("%1x%2").arg(width).arg(height),
              "-i", QStringLiteral("%1+%2,%3").arg(_display).arg(x).arg(y), "-frames:v", "1", file});
    // A failed load of the file also yields a null image.
    if (!ff.waitForFinished(20000) || ff.exitCode() != 0)
        return {};
    return QImage(file);
}

// Static, with the display passed as text, so no session object is needed.
QList<QByteArray> XSession::grabRows(const QString& display, int x, int y, int width, double seconds, int fps) {
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("rows.gray"));
    QProcess grab;
    // A Wx1 size grabs one row, and gray pixels take one byte each, so each frame is exactly
    // `width` bytes.
    grab.start(QStringLiteral("ffmpeg"),
               {"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", QString::number(fps), "-video_size",
                QStringLiteral("%1x1").arg(width), "-i", QStringLiteral("%1+%2,%3").arg(display).arg(x).arg(y), "-t",
                QString::number(seconds), "-f", "rawvideo", "-pix_fmt", "gray", raw});
    // qWaitFor processes events while it waits, so this process's windows keep drawing; the limit
    // is the grab's length plus 20 s, so 2 s gives 22000 ms.
    if (!QTest::qWaitFor([&] { return grab.state() == QProcess::NotRunning; }, int(seconds * 1000) + 20000)) {
        grab.kill();
        grab.waitForFinished(3000);
        return {};
    }
    QFile f(raw);
    if (grab.exitCode() != 0 || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QList<QByteArray> rows;
    // Cut into frames of `width` bytes, with a trailing partial frame dropped; 3 s at 60 fps gives
    // about 180 rows.
    for (qsizetype at = 0; at + width <= all.size(); at += width)
        rows << all.mid(at, width);
    return rows;
}
