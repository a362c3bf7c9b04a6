// Real playback through libmpv: track choice on a generated MKV, file names
// with percent signs, frames drawn by the video surface under Xvfb (and
// letterboxed), a text subtitle reported as text and not drawn into the
// frame, many stop/replay cycles and a stop from the video's own end.
#include "await_task.h"
#include "utils/async.h"
#include "leak_check.h"
#include "media_fixtures.h"
#include "player/mpv_video_player.h"
#include "player/video_surface.h"
#include "playback/video_service.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

namespace {

bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QByteArray srt(const char* line) {
    return QByteArray("1\n00:00:00,000 --> 00:00:02,000\n") + line + "\n\n";
}

// Two audio streams (ger, eng) and two subtitle streams (ger, "English SDH").
// Long enough that it is still playing when a loaded machine gets to its
// last check: at its end the player unloads it, and its tracks with it.
QString multiTrackMkv() {
    const QString dir = MediaFixtures::dir();
    const QString out = dir + "/tracks.mkv";
    if (QFile::exists(out))
        return out;
    if (!writeText(dir + "/ger.srt", srt("Hallo")) || !writeText(dir + "/sdh.srt", srt("[music]")))
        return {};
    const bool ok = MediaFixtures::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=20", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=20", "-f", "lavfi", "-i", "sine=frequency=880:duration=20", "-i",
         dir + "/ger.srt", "-i", dir + "/sdh.srt", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3", "-map",
         "4", "-c:v", "mpeg4", "-c:a", "libvorbis", "-c:s", "srt", "-metadata:s:a:0", "language=ger",
         "-metadata:s:a:1", "language=eng", "-metadata:s:s:0", "language=ger", "-metadata:s:s:1",
         "title=English SDH", out});
    return ok ? out : QString();
}

// A black 16:9 clip carrying one text cue over its whole length.
QString blackClipWithCue() {
    const QString dir = MediaFixtures::dir();
    const QString out = dir + "/cue.mkv";
    if (QFile::exists(out))
        return out;
    if (!writeText(dir + "/cue.srt", QByteArray("1\n00:00:00,000 --> 00:00:04,000\nHello there\n\n")))
        return {};
    const bool ok = MediaFixtures::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=black:size=320x180:rate=25:duration=4", "-i", dir + "/cue.srt", "-map", "0:v",
         "-map", "1", "-c:v", "mpeg4", "-c:s", "srt", out});
    return ok ? out : QString();
}

// A bright 16:9 test pattern.
QString wideClip() {
    const QString out = MediaFixtures::dir() + "/wide.mkv";
    if (QFile::exists(out))
        return out;
    const bool ok = MediaFixtures::runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=white:size=320x180:rate=25:duration=3", "-c:v", "mpeg4", out});
    return ok ? out : QString();
}

int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 90)
                ++lit;
        }
    return lit;
}

} // namespace

// A shown window with one video surface filling it.
struct SurfaceWindow {
    QQuickWindow window;
    VideoSurface* surface;
    SurfaceWindow(QSize size, VideoSurface::FillMode mode) : surface(new VideoSurface(window.contentItem())) {
        window.resize(size);
        surface->setSize(size);
        surface->setFillMode(mode);
        window.show();
    }
};

class TestVideoPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void picksEnglishAudioAndCaptions();
    void percentSignsInFileNames();
    void surfaceShowsFrames();
    void letterboxesOnBlack();
    void coverFillsWithoutBars();
    void placement_data();
    void placement();
    void textSubtitleIsReportedNotDrawn();
    void stopAndReplay();
    void stopAfterTheEnd();

private:
    bool _hasGl() const { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    // Plays the clip on the window's surface until it is past its first 300 ms.
    void _playOn(SurfaceWindow& w, const QString& clip);
    // Plays the wide clip on a 400 x 400 window in this fill mode and grabs
    // its first lit frame.
    void _wideFrame(VideoSurface::FillMode mode, QImage& frame);
    std::unique_ptr<VideoService> _service;
    int _playersAlive = 0;
};

void TestVideoPlayback::initTestCase() {
    QVERIFY(!MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 2.0).isEmpty());
}

void TestVideoPlayback::init() {
    _service = std::make_unique<VideoService>();
    _service->setPlayerFactory([this] {
        auto* p = new MpvVideoPlayer(QList<QPair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("null")}, {QStringLiteral("gpu-hwdec-interop"), QStringLiteral("no")}});
        ++_playersAlive;
        connect(p, &QObject::destroyed, this, [this] { --_playersAlive; });
        return static_cast<VideoPlayer*>(p);
    });
}

void TestVideoPlayback::cleanup() {
    if (_service)
        TestAsync::await(_service->stop());
    _service.reset();
    QTRY_COMPARE_WITH_TIMEOUT(_playersAlive, 0, 10000);
}

void TestVideoPlayback::picksEnglishAudioAndCaptions() {
    const QString mkv = multiTrackMkv();
    QVERIFY(!mkv.isEmpty());
    TestAsync::await(_service->playSingle(mkv));
    QTRY_COMPARE_WITH_TIMEOUT(_service->tracks().audio.size(), 4, 5000);
    QCOMPARE(_service->tracks().audio.first().id, QStringLiteral("auto"));
    QCOMPARE(_service->tracks().audio.at(1).id, QStringLiteral("no"));
    QTRY_COMPARE_WITH_TIMEOUT(_service->track().audio.language, std::optional<QString>("eng"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(_service->track().subtitle.title, std::optional<QString>("English SDH"), 5000);

    // An external file stays selected through the track-list updates its
    // own loading causes.
    const QString external = MediaFixtures::dir() + "/external.srt";
    QVERIFY(writeText(external, srt("external")));
    _service->setSubtitlePicker([external](QStringList) -> QCoro::Task<std::optional<QString>> { co_return external; });
    _service->browseExternalSubtitle();
    QTRY_COMPARE_WITH_TIMEOUT(_service->tracks().subtitle.size(), 5, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(_service->track().subtitle.id, QStringLiteral("3"), 5000);
    QTest::qWait(300);
    QCOMPARE(_service->track().subtitle.id, QStringLiteral("3"));
    // Only the loaded file is marked as loaded, in the list QML reads too.
    QStringList loadedIds;
    for (const QVariant& entry : _service->subtitleTracksModel())
        if (entry.toMap().value(QStringLiteral("loaded")).toBool())
            loadedIds << entry.toMap().value(QStringLiteral("id")).toString();
    QCOMPARE(loadedIds, QStringList{QStringLiteral("3")});
}

void TestVideoPlayback::percentSignsInFileNames() {
    // "a%41.mkv" must open itself, not its decoded neighbour "aA.mkv".
    const QString dir = MediaFixtures::dir() + "/percent";
    QDir().mkpath(dir);
    QFile::remove(dir + "/a%41.mkv");
    QFile::remove(dir + "/aA.mkv");
    QVERIFY(QFile::copy(MediaFixtures::videoClip(MediaFixtures::VideoFormat::mkv, 1.0), dir + "/a%41.mkv"));
    QVERIFY(QFile::copy(MediaFixtures::videoClip(MediaFixtures::VideoFormat::mkv, 3.0), dir + "/aA.mkv"));
    TestAsync::await(_service->playSingle(dir + "/a%41.mkv"));
    QTRY_VERIFY_WITH_TIMEOUT(_service->duration() > 0, 5000);
    QVERIFY2(_service->duration() < 2000, qPrintable(QString::number(_service->duration())));
}

void TestVideoPlayback::_playOn(SurfaceWindow& w, const QString& clip) {
    QVERIFY(!clip.isEmpty());
    TestAsync::await(_service->playSingle(clip));
    w.surface->setController(_service->output());
    QTRY_VERIFY_WITH_TIMEOUT(_service->position() > 300, 5000);
}

void TestVideoPlayback::_wideFrame(VideoSurface::FillMode mode, QImage& frame) {
    SurfaceWindow w(QSize(400, 400), mode);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    _playOn(w, wideClip());
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(litPixels(w.window.grabWindow()) > 0, 3000);
    frame = w.window.grabWindow().scaled(400, 400);
}

void TestVideoPlayback::surfaceShowsFrames() {
    if (!_hasGl())
        QSKIP("needs an X display with OpenGL (run under xvfb-run)");
    SurfaceWindow w(QSize(320, 240), VideoSurface::Fit);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QCOMPARE(litPixels(w.window.grabWindow()), 0); // black before a video

    _playOn(w, MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 2.0));
    if (QTest::currentTestFailed())
        return;
    const QImage frame = w.window.grabWindow();
    // The test pattern is mostly bright colour bars.
    QVERIFY2(litPixels(frame) > frame.width() * frame.height() / 16, qPrintable(QString::number(litPixels(frame))));

    // Stopping frees the render context before the player goes, and the
    // surface falls back to black.
    TestAsync::await(_service->stop());
    QTRY_COMPARE_WITH_TIMEOUT(w.surface->controller(), nullptr, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(_playersAlive, 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(litPixels(w.window.grabWindow()), 0, 2000);
}

void TestVideoPlayback::letterboxesOnBlack() {
    if (!_hasGl())
        QSKIP("needs an X display with OpenGL (run under xvfb-run)");
    QImage frame;
    _wideFrame(VideoSurface::Fit, frame);
    if (QTest::currentTestFailed())
        return;
    // 400 x 225 centred: bars of 87.5 px above and below, full width.
    auto lit = [&](int x, int y) { return qRed(frame.pixel(x, y)) > 128; };
    for (int y : {0, 40, 80, 320, 360, 399})
        for (int x : {0, 200, 399})
            QVERIFY2(!lit(x, y), qPrintable(QString("bar lit at %1,%2").arg(x).arg(y)));
    for (int y : {95, 200, 305})
        for (int x : {2, 200, 397})
            QVERIFY2(lit(x, y), qPrintable(QString("picture dark at %1,%2").arg(x).arg(y)));
}

void TestVideoPlayback::coverFillsWithoutBars() {
    if (!_hasGl())
        QSKIP("needs an X display with OpenGL (run under xvfb-run)");
    QImage frame;
    _wideFrame(VideoSurface::Cover, frame);
    if (QTest::currentTestFailed())
        return;
    // Where the fitted frame leaves its bars the cropped one is picture too.
    for (int y : {1, 40, 80, 200, 320, 360, 398})
        for (int x : {1, 200, 398})
            QVERIFY2(qRed(frame.pixel(x, y)) > 128, qPrintable(QString("dark at %1,%2").arg(x).arg(y)));
}

void TestVideoPlayback::placement_data() {
    QTest::addColumn<QSizeF>("frame");
    QTest::addColumn<QSizeF>("item");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QRectF>("source");

    const int fit = VideoSurface::Fit, cover = VideoSurface::Cover;
    QTest::newRow("fit: wide frame in a square, bars above and below")
        << QSizeF(320, 180) << QSizeF(400, 400) << fit << QRectF(0, 87.5, 400, 225) << QRectF(0, 0, 320, 180);
    QTest::newRow("fit: tall frame in a wide item, bars at the sides")
        << QSizeF(100, 200) << QSizeF(400, 100) << fit << QRectF(175, 0, 50, 100) << QRectF(0, 0, 100, 200);
    QTest::newRow("cover: wide frame in a square, the sides cut off")
        << QSizeF(320, 180) << QSizeF(400, 400) << cover << QRectF(0, 0, 400, 400) << QRectF(70, 0, 180, 180);
    QTest::newRow("cover: tall frame in a wide item, top and bottom cut off")
        << QSizeF(100, 200) << QSizeF(400, 100) << cover << QRectF(0, 0, 400, 100) << QRectF(0, 87.5, 100, 25);
    QTest::newRow("cover: same aspect, nothing cut")
        << QSizeF(1920, 1080) << QSizeF(320, 180) << cover << QRectF(0, 0, 320, 180) << QRectF(0, 0, 1920, 1080);
    QTest::newRow("cover: item not laid out yet")
        << QSizeF(320, 180) << QSizeF(0, 0) << cover << QRectF(0, 0, 0, 0) << QRectF(0, 0, 320, 180);
}

void TestVideoPlayback::placement() {
    QFETCH(QSizeF, frame);
    QFETCH(QSizeF, item);
    QFETCH(int, mode);
    QFETCH(QRectF, target);
    QFETCH(QRectF, source);
    const auto p = VideoSurface::place(frame, item, VideoSurface::FillMode(mode));
    QCOMPARE(p.target, target);
    QCOMPARE(p.source, source);
}

void TestVideoPlayback::textSubtitleIsReportedNotDrawn() {
    if (!_hasGl())
        QSKIP("needs an X display with OpenGL (run under xvfb-run)");
    SurfaceWindow w(QSize(320, 180), VideoSurface::Fit);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QString clip = blackClipWithCue();
    QVERIFY(!clip.isEmpty());
    TestAsync::await(_service->playSingle(clip));
    w.surface->setController(_service->output());
    QTRY_COMPARE_WITH_TIMEOUT(_service->subtitleText(), QStringLiteral("Hello there"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(_service->position() > 500, 5000);
    // The cue is on: a frame drawn with it would show white letters.
    QCOMPARE(_service->subtitleText(), QStringLiteral("Hello there"));
    QCOMPARE(litPixels(w.window.grabWindow()), 0);
    // The same frame with libmpv's own drawing on does show letters: the
    // check above looks at live frames.
    TestAsync::await(_service->player()->setMpvProperty(QStringLiteral("sub-visibility"), QStringLiteral("yes")));
    QTRY_VERIFY_WITH_TIMEOUT(litPixels(w.window.grabWindow()) > 0, 3000);
    // Turning the track off clears the text.
    _service->setSubtitleTrack(QStringLiteral("no"));
    QTRY_COMPARE_WITH_TIMEOUT(_service->subtitleText(), QString(), 3000);
}

void TestVideoPlayback::stopAndReplay() {
    // Each cycle makes a player and its render context and frees both.
    const QString clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 2.0);
    for (int i = 0; i < 30; ++i) {
        TestAsync::await(_service->playSingle(clip));
        QTRY_VERIFY_WITH_TIMEOUT(_service->playing(), 5000);
        QTest::qWait(30);
        TestAsync::await(_service->stop());
        QVERIFY(!_service->active());
    }
    // Every player was disposed: none is left behind.
    QTRY_COMPARE_WITH_TIMEOUT(_playersAlive, 0, 10000);
}

void TestVideoPlayback::stopAfterTheEnd() {
    // A video that played to its end is stopped from its own end handler,
    // as the controller does when the next entry is audio.
    int ended = 0;
    _service->setNaturalEndHandler([&] {
        ++ended;
        fireAndForget(_service->stop(), QStringLiteral("test.stop"));
    });
    TestAsync::await(_service->playSingle(MediaFixtures::videoClip(MediaFixtures::VideoFormat::mp4, 2.0)));
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 8000);
    QVERIFY(!_service->active());
    QTRY_COMPARE_WITH_TIMEOUT(_playersAlive, 0, 5000);
}

int main(int argc, char* argv[]) {
    VideoOutputController::prepareApplication();
    QGuiApplication app(argc, argv);
    TestVideoPlayback test;
    const int failed = QTest::qExec(&test, argc, argv);
    TestLeaks::checkNow();
    return failed;
}
#include "test_video_playback.moc"
