#include "media_fixtures.h"
#include "shell/window_setup.h"
#include "state/settings_store.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <optional>

namespace {

// The depth and stencil bits of an X window's visual as GLX reports them.
struct GlxBuffers {
    int depth = -1;
    int stencil = -1;
};
// Defined below the test class: the X headers' macros would clash with Qt's names.
std::optional<GlxBuffers> glxBuffersOf(const QString& display, unsigned long window);

} // namespace

// How the real player's window draws under Xvfb with Mesa's software
// rasteriser: its buffers, the rasteriser's thread count, and a video under
// Qt Quick's software renderer, which cannot show OpenGL textures.
class TestWindowGraphicsE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;

    bool startPlayer(const QProcessEnvironment& env) {
        _player.setProcessEnvironment(env);
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        return _player.waitForStarted(5000) && _x.waitForWindow("Sonavell", 30000).has_value();
    }

    // Hands a file to the running player, as opening it from the desktop would.
    bool forward(const QString& path, const QProcessEnvironment& env) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {path});
        return second.waitForFinished(10000) && second.exitCode() == 0;
    }

    // The player's threads as the kernel names them.
    QStringList threadNames() const {
        QStringList names;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(_player.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                names << QString::fromUtf8(comm.readAll()).trimmed();
        }
        return names;
    }
    int rasterThreads() const { return int(threadNames().filter(QStringLiteral("llvmpipe-")).size()); }

    // What the player wrote to the settings file, read afresh.
    static QVariant stored(const QString& key) { return SettingsStore().value(key); }

private slots:
    void initTestCase() {
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        // No sound device here: the player's stored output driver is mpv's null one.
        SettingsStore().setValue("audioDriver", "null");
    }
    void cleanup() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(5000);
        }
    }
    void cleanupTestCase() {
        cleanup();
        _x.stop();
    }

    // The window has neither a depth nor a stencil buffer: nothing in the
    // scene needs them, and both were cleared every frame.
    void noDepthOrStencilBuffer() {
        QProcessEnvironment env = _x.environment();
        env.remove(QStringLiteral("QSG_NO_DEPTH_BUFFER"));
        env.remove(QStringLiteral("QSG_NO_STENCIL_BUFFER"));
        QVERIFY(startPlayer(env));
        const std::optional<QString> window = _x.waitForWindow(QStringLiteral("Sonavell"), 10000);
        QVERIFY(window.has_value());
        bool numeric = false;
        const unsigned long id = window->toULong(&numeric);
        QVERIFY2(numeric, qPrintable(*window));
        const std::optional<GlxBuffers> buffers = glxBuffersOf(_x.display(), id);
        QVERIFY2(buffers.has_value(), "GLX reports the window's visual");
        QCOMPARE(buffers->depth, 0);
        QCOMPARE(buffers->stencil, 0);
    }

    // Mesa's rasteriser draws the window with the player's own thread count
    // rather than one thread per core, unless the user chose a count.
    void rasteriserThreads_data() {
        QTest::addColumn<QByteArray>("userCount");
        QTest::addColumn<int>("threads");
        QTest::newRow("the player's count") << QByteArray() << WindowSetup::rasterThreads;
        QTest::newRow("the user's count") << QByteArray("2") << 2;
        QTest::newRow("the user's single thread") << QByteArray("1") << 1;
    }
    void rasteriserThreads() {
        QFETCH(QByteArray, userCount);
        QFETCH(int, threads);
        QProcessEnvironment env = _x.environment();
        env.remove(QStringLiteral("LP_NUM_THREADS"));
        if (!userCount.isEmpty())
            env.insert(QStringLiteral("LP_NUM_THREADS"), QString::fromLatin1(userCount));
        // Without the variable Mesa makes one thread per core: with fewer
        // cores than the player's count the two could not be told apart.
        if (userCount.isEmpty() && QThread::idealThreadCount() <= threads)
            QSKIP("needs more cores than the player's thread count");
        QVERIFY(startPlayer(env));
        QTRY_COMPARE_WITH_TIMEOUT(rasterThreads(), threads, 10000);
    }

    // Qt Quick's software renderer cannot show the video's OpenGL frames:
    // the video plays to its end on a black picture instead of ending the
    // program at its first frame.
    void softwareRendererPlaysAVideoWithoutPicture() {
        const QString clip = MediaFixtures::countingClip(2, 30);
        QVERIFY(!clip.isEmpty());
        SettingsStore().remove(QStringLiteral("playerStopped"));
        QProcessEnvironment env = _x.environment();
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        QVERIFY(startPlayer(env));
        QVERIFY(forward(clip, env));
        // The end of the only queue entry stops the player, which it stores.
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("playerStopped")).toBool() ||
                                     _player.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(_player.state(), QProcess::Running);
        QVERIFY(stored(QStringLiteral("playerStopped")).toBool());
    }
};

QTEST_GUILESS_MAIN(TestWindowGraphicsE2e)
#include "test_window_graphics_e2e.moc"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

std::optional<GlxBuffers> glxBuffersOf(const QString& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return std::nullopt;
    std::optional<GlxBuffers> result;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, Window(window), &attributes)) {
        XVisualInfo wanted{};
        wanted.visualid = XVisualIDFromVisual(attributes.visual);
        int count = 0;
        if (XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask, &wanted, &count)) {
            int gl = 0;
            GlxBuffers buffers;
            if (count > 0 && glXGetConfig(dpy, info, GLX_USE_GL, &gl) == 0 && gl &&
                glXGetConfig(dpy, info, GLX_DEPTH_SIZE, &buffers.depth) == 0 &&
                glXGetConfig(dpy, info, GLX_STENCIL_SIZE, &buffers.stencil) == 0)
                result = buffers;
            XFree(info);
        }
    }
    XCloseDisplay(dpy);
    return result;
}

} // namespace
