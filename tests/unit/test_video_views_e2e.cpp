// The video screens over the real video service (libmpv, null audio output)
// under Xvfb: every view shows the picture the right way up, as ffmpeg
// decodes it; the SUBS drop-down offers the subtitle tracks libmpv found,
// sidecar files included, and its choices reach libmpv; the mini video
// window shows the subtitle line, with its controls drawn over it.
#include "await_task.h"
#include "media_fixtures.h"
#include "player/mpv_video_player.h"
#include "player/video_surface.h"
#include "playback/video_service.h"
#include "state/app_state.h"
#include "utils/service_registry.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <mpv/client.h>

#include <cmath>
#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// One cue over the first minute.
QByteArray cue(const char* line) { return QByteArray("1\n00:00:00,000 --> 00:01:00,000\n") + line + "\n\n"; }

// Where the shown picture differs from the reference frame: the centres of
// a 4 x 4 grid of cells over `target` in the grab against the same points
// of `source` in the reference (frame pixels). Empty when they all match.
QString pictureMismatch(const QImage& shown, const QRectF& target, const QImage& reference, const QRectF& source) {
    QStringList out;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const double fx = (col + 0.5) / 4, fy = (row + 0.5) / 4;
            const QRgb s = shown.pixel(int(target.x() + fx * target.width()), int(target.y() + fy * target.height()));
            const QRgb r =
                reference.pixel(int(source.x() + fx * source.width()), int(source.y() + fy * source.height()));
            if (std::abs(qRed(s) - qRed(r)) > 60 || std::abs(qGreen(s) - qGreen(r)) > 60 ||
                std::abs(qBlue(s) - qBlue(r)) > 60)
                out << QStringLiteral("cell %1,%2 shows %3, ffmpeg %4")
                           .arg(col)
                           .arg(row)
                           .arg(QColor(s).name(), QColor(r).name());
        }
    return out.join(QStringLiteral("; "));
}

// The frame numbers of a counting clip (MediaFixtures::countingClip) that the
// X server shows at `points` (screen coordinates of the eight columns'
// middles, on one row) over `seconds`, read 60 times a second, so that every
// frame of a 30 fps clip shown for its full time is seen at least once.
// Empty when the grab failed.
QList<int> shownFrames(const QList<QPoint>& points, double seconds) {
    const int left = points.first().x();
    QList<int> out;
    for (const QByteArray& row : XSession::grabRows(qEnvironmentVariable("DISPLAY"), left, points.first().y(),
                                                    points.last().x() - left + 1, seconds))
        out << MediaFixtures::countedFrame([&](int bit) { return int(uchar(row[points[bit].x() - left])); });
    return out;
}

QString mpvProperty(VideoPlayer* player, const char* name) {
    if (!player || !player->handle())
        return {};
    char* value = mpv_get_property_string(player->handle(), name);
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

} // namespace

class TestVideoViewsE2e : public QObject {
    Q_OBJECT

    VideoService* _video = nullptr;
    QQmlEngine* _engine = nullptr;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQuickItem> _root;

    // Shows `qml` (with QtQuick and Sonavell imported) filling a window of
    // `size`.
    QQuickItem* show(const QByteArray& qml, QSize size) {
        QQmlComponent component(_engine);
        component.setData("import QtQuick\nimport Sonavell\n" + qml, QUrl());
        _root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!_root) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        _window = std::make_unique<QQuickWindow>();
        _window->resize(size);
        _root->setParentItem(_window->contentItem());
        _root->setSize(size);
        _window->show();
        return QTest::qWaitForWindowExposed(_window.get()) ? _root.get() : nullptr;
    }

    bool play(const QString& path) {
        if (path.isEmpty())
            return false;
        TestAsync::await(_video->playSingle(path));
        return QTest::qWaitFor([this] { return _video->position() > 300; }, 8000);
    }

    // A folder of its own for each clip, so that no subtitle file of another
    // case sits beside it.
    static QString folder(const QString& name) {
        const QString path = MediaFixtures::dir() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    QVariantList dropdownItems(QQuickItem* dropdown) const { return dropdown->property("items").toList(); }
    QStringList labels(QQuickItem* dropdown) const {
        QStringList out;
        for (const QVariant& item : dropdownItems(dropdown))
            out << item.toMap().value(QStringLiteral("label")).toString();
        return out;
    }
    // Chooses the drop-down item with this value, as a click on it does.
    static void choose(QQuickItem* dropdown, const QVariant& value) {
        QMetaObject::invokeMethod(dropdown, "changed", Q_ARG(QVariant, value));
    }

private slots:
    void initTestCase() {
        QSettings().clear();
        _video = ServiceRegistry::get<VideoService>();
        _video->setPlayerFactory([] {
            return static_cast<VideoPlayer*>(new MpvVideoPlayer(QList<QPair<QString, QString>>{
                {QStringLiteral("ao"), QStringLiteral("null")}, {QStringLiteral("gpu-hwdec-interop"), QStringLiteral("no")}}));
        });
        _engine = new QQmlEngine(this);
        _engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanup() {
        _root.reset();
        _window.reset();
        TestAsync::await(_video->stop());
        if (ServiceRegistry::get<AppState>()->videoFullscreen())
            ServiceRegistry::get<AppState>()->toggleVideoFullscreen();
    }
    void cleanupTestCase() { ServiceRegistry::reset(); }

    void pictureIsTheRightWayUp_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<int>("fillMode");
        QTest::newRow("content area, letterboxed") << QByteArray("VideoPlayerView {}") << QSize(640, 480) << false
                                                    << int(VideoSurface::Fit);
        QTest::newRow("content area, pillarboxed") << QByteArray("VideoPlayerView {}") << QSize(800, 300) << false
                                                    << int(VideoSurface::Fit);
        QTest::newRow("full screen") << QByteArray("VideoPlayerView {}") << QSize(1920, 1080) << true
                                     << int(VideoSurface::Fit);
        QTest::newRow("mini video window, cropped") << QByteArray("MiniPlayerVideo {}") << QSize(280, 200) << false
                                                     << int(VideoSurface::Cover);
    }
    void pictureIsTheRightWayUp() {
        QFETCH(QByteArray, qml);
        QFETCH(QSize, size);
        QFETCH(bool, fullscreen);
        QFETCH(int, fillMode);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with OpenGL (run under xvfb-run)");
        const QString clip = MediaFixtures::quadrantClip(30);
        const QImage reference = MediaFixtures::decodedFrame(clip, 1.0);
        QVERIFY(!reference.isNull());
        if (fullscreen)
            ServiceRegistry::get<AppState>()->toggleVideoFullscreen();
        QQuickItem* view = show(qml, size);
        QVERIFY(view);
        QVERIFY(play(clip));
        auto* surface = view->findChild<VideoSurface*>(QStringLiteral("videoSurface"));
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(_video->output() && _video->output()->textureSize() == reference.size(), 5000);
        const auto placed = VideoSurface::place(QSizeF(reference.size()), QSizeF(size), VideoSurface::FillMode(fillMode));
        QString mismatch;
        const bool same = QTest::qWaitFor(
            [&] {
                mismatch = pictureMismatch(_window->grabWindow(), placed.target, reference, placed.source);
                return mismatch.isEmpty();
            },
            3000);
        QVERIFY2(same, qPrintable(mismatch));
        // Where the picture does not reach, the view is black (the window
        // itself clears to white): above and below it, or left and right.
        const QImage shown = _window->grabWindow();
        const QRectF t = placed.target;
        const double w = size.width(), h = size.height();
        const QRectF bars[] = {{0, 0, w, t.top()},
                               {0, t.bottom(), w, h - t.bottom()},
                               {0, t.top(), t.left(), t.height()},
                               {t.right(), t.top(), w - t.right(), t.height()}};
        for (const QRectF& bar : bars) {
            if (bar.width() < 4 || bar.height() < 4)
                continue;
            const QPointF inset(1.5, 1.5);
            for (const QPointF at : {bar.center(), bar.topLeft() + inset, bar.bottomRight() - inset}) {
                const QRgb p = shown.pixel(at.toPoint());
                QVERIFY2(qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8,
                         qPrintable(QStringLiteral("%1 at %2,%3").arg(QColor(p).name()).arg(at.x()).arg(at.y())));
            }
        }
    }

    // A 30 fps clip is drawn frame by frame in the video views: of the 60
    // frames that play in two seconds the screen shows nearly all, in order,
    // with sound and picture together by libmpv's own reckoning. (Full
    // screen draws the same surface, and its rate on a software rasteriser
    // is the machine's: the benchmark reports it.)
    void everyFrameReachesTheWindow_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fillMode");
        QTest::newRow("content area, letterboxed") << QByteArray("VideoPlayerView {}") << QSize(640, 480)
                                                    << int(VideoSurface::Fit);
        QTest::newRow("mini video window, cropped") << QByteArray("MiniPlayerVideo {}") << QSize(280, 200)
                                                     << int(VideoSurface::Cover);
    }
    void everyFrameReachesTheWindow() {
        QFETCH(QByteArray, qml);
        QFETCH(QSize, size);
        QFETCH(int, fillMode);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with OpenGL (run under xvfb-run)");
        const QString clip = MediaFixtures::countingClip(12, 30);
        QVERIFY(!clip.isEmpty());
        QQuickItem* view = show(qml, size);
        QVERIFY(view);
        QVERIFY(play(clip));
        QTRY_VERIFY_WITH_TIMEOUT(_video->position() > 1000, 8000);
        // The middles of the eight columns, placed as the view places the frame.
        const auto placed = VideoSurface::place(QSizeF(320, 240), QSizeF(size), VideoSurface::FillMode(fillMode));
        const QPoint origin = _window->mapToGlobal(QPoint(0, 0));
        QList<QPoint> points;
        for (int bit = 0; bit < 8; ++bit) {
            const double fx = (bit * 40 + 20 - placed.source.x()) / placed.source.width();
            const double fy = (120 - placed.source.y()) / placed.source.height();
            points << origin + QPoint(int(placed.target.x() + fx * placed.target.width()),
                                      int(placed.target.y() + fy * placed.target.height()));
        }
        const QList<int> seen = shownFrames(points, 2.0);
        QVERIFY2(seen.size() > 60, qPrintable(QString::number(seen.size())));
        QList<int> distinct;
        for (const int n : seen)
            if (distinct.isEmpty() || distinct.last() != n)
                distinct << n;
        // Shown in the order they play (the numbers wrap only after 8 s)...
        for (qsizetype i = 1; i < distinct.size(); ++i)
            QVERIFY2(distinct[i] > distinct[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(distinct[i]).arg(distinct[i - 1])));
        // ...and nearly every one of them: 60 play in the two seconds.
        const int span = distinct.last() - distinct.first() + 1;
        QVERIFY2(span >= 55 && span <= 66, qPrintable(QStringLiteral("frames %1 to %2").arg(distinct.first()).arg(distinct.last())));
        QVERIFY2(distinct.size() >= 48, qPrintable(QStringLiteral("%1 of %2 frames shown").arg(distinct.size()).arg(span)));
        bool ok = false;
        const double avsync = mpvProperty(_video->player(), "avsync").toDouble(&ok);
        QVERIFY2(ok && std::abs(avsync) < 0.1, qPrintable(QString::number(avsync)));
    }

    // The SUBS drop-down against what libmpv itself reports: which items it
    // offers, and that OFF and a track really switch libmpv's "sid".
    void subtitleChoices_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<bool>("sidecar");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no subtitles") << QStringLiteral("none") << false << false << false << QStringList{};
        QTest::newRow("sidecar only") << QStringLiteral("sidecar") << false << true << false << QStringList{"OFF", "CLIP.SRT"};
        QTest::newRow("embedded and sidecar")
            << QStringLiteral("both") << true << true << false << QStringList{"OFF", "GER", "CLIP.SRT"};
        QTest::newRow("external loaded through the button")
            << QStringLiteral("button") << false << false << true << QStringList{"OFF", "EXTERNAL"};
    }
    void subtitleChoices() {
        QFETCH(QString, name);
        QFETCH(bool, embedded);
        QFETCH(bool, sidecar);
        QFETCH(bool, loaded);
        QFETCH(QStringList, expected);
        const QString dir = folder(QStringLiteral("subs_") + name);
        QString clip = MediaFixtures::quadrantClip(30, dir, QStringLiteral("plain.mkv"));
        QVERIFY(!clip.isEmpty());
        if (embedded) {
            const QString withTrack = dir + QStringLiteral("/clip.mkv");
            QVERIFY(writeText(dir + QStringLiteral("/ger.txt"), cue("Hallo")));
            QVERIFY(MediaFixtures::runFfmpeg({"-i", clip, "-f", "srt", "-i", dir + "/ger.txt", "-map", "0:v", "-map",
                                              "1", "-c:v", "copy", "-c:s", "srt", "-metadata:s:s:0", "language=ger",
                                              withTrack}));
            clip = withTrack;
        } else {
            QVERIFY(QFile::rename(clip, dir + QStringLiteral("/clip.mkv")));
            clip = dir + QStringLiteral("/clip.mkv");
        }
        if (sidecar)
            QVERIFY(writeText(dir + QStringLiteral("/clip.srt"), cue("Sidecar line")));

        QQuickItem* row = show("VideoControls { height: 56 }", QSize(1400, 56));
        QVERIFY(row);
        QVERIFY(play(clip));
        if (loaded) {
            const QString file = dir + QStringLiteral("/picked.srt");
            QVERIFY(writeText(file, cue("Picked line")));
            _video->setSubtitlePicker([file](QStringList) -> QCoro::Task<std::optional<QString>> { co_return file; });
            _video->browseExternalSubtitle();
            QTRY_VERIFY_WITH_TIMEOUT(!_video->externalSubtitleUriText().isEmpty(), 5000);
        }
        auto* subs = row->findChild<QQuickItem*>(QStringLiteral("subtitleTracks"));
        QVERIFY(subs);
        if (expected.isEmpty()) {
            QTest::qWait(500);
            QVERIFY(!subs->isVisible());
            QCOMPARE(mpvProperty(_video->player(), "sid"), QStringLiteral("no"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(labels(subs), expected, 5000);
        QVERIFY(subs->isVisible());
        // libmpv shows a track of its own choice (or the picked file), and
        // the drop-down reads it as chosen.
        QTRY_VERIFY_WITH_TIMEOUT(!_video->subtitleText().isEmpty(), 5000);
        QVERIFY(subs->property("shownLabel").toString() != QLatin1String("OFF"));

        choose(subs, QStringLiteral("no"));
        QTRY_COMPARE_WITH_TIMEOUT(mpvProperty(_video->player(), "sid"), QStringLiteral("no"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(_video->subtitleText(), QString(), 3000);
        QCOMPARE(subs->property("shownLabel").toString(), QStringLiteral("OFF"));

        // The last track offered turns them back on (the loaded file, once
        // forgotten by OFF, is offered as a track of its own).
        QTRY_VERIFY_WITH_TIMEOUT(dropdownItems(subs).size() > 1, 3000);
        const QString id = dropdownItems(subs).last().toMap().value(QStringLiteral("value")).toString();
        choose(subs, id);
        QTRY_COMPARE_WITH_TIMEOUT(mpvProperty(_video->player(), "sid"), id, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!_video->subtitleText().isEmpty(), 5000);
    }

    void miniWindowShowsTheSubtitleLine() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with OpenGL (run under xvfb-run)");
        const QString dir = folder(QStringLiteral("mini_subs"));
        const QString clip = MediaFixtures::quadrantClip(30, dir, QStringLiteral("clip.mkv"));
        QVERIFY(writeText(dir + QStringLiteral("/clip.srt"), cue("Mini line")));
        QQuickItem* view = show("MiniPlayerVideo {}", QSize(480, 270));
        QVERIFY(view);
        QVERIFY(play(clip));
        QTRY_COMPARE_WITH_TIMEOUT(_video->subtitleText(), QStringLiteral("Mini line"), 5000);

        auto* text = view->findChild<QQuickItem*>(QStringLiteral("subtitleText"));
        auto* box = view->findChild<QQuickItem*>(QStringLiteral("subtitleBox"));
        QVERIFY(text && box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("Mini line"));
        const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        QCOMPARE(shown.bottom(), 270.0 - 24);
        QVERIFY2(shown.left() >= 16 && shown.right() <= 480 - 16, qPrintable(QString::number(shown.width())));
        QCOMPARE(qRound(shown.center().x()), 240);

        // White letters on the dark box, over a picture without any white.
        const auto whiteIn = [](const QImage& image, const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                        ++n;
                }
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(whiteIn(_window->grabWindow(), shown.toRect()) > 50, 3000);
        QCOMPARE(whiteIn(_window->grabWindow(), QRect(0, 0, 480, 100)), 0);
    }

    // Two subtitle lines at the mini window's own sizes lie behind previous,
    // play and next: the controls stay drawn over the box and its letters.
    // On a red picture only the buttons carry green and blue: the accent at
    // alpha 200 over the box keeps 200/255 of the accent's, where a box drawn
    // over the button would take two thirds of that away.
    void miniControlsAreDrawnOverTheSubtitles_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("first size") << QSize(320, 180);
        QTest::newRow("smallest") << QSize(280, 158);
    }
    void miniControlsAreDrawnOverTheSubtitles() {
        QFETCH(QSize, size);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with OpenGL (run under xvfb-run)");
        const QString dir = folder(QStringLiteral("mini_controls"));
        const QString clip = dir + QStringLiteral("/red.mkv");
        if (!QFile::exists(clip))
            QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=640x360:rate=25:duration=30",
                                              "-c:v", "mpeg4", "-q:v", "2", clip}));
        QVERIFY(writeText(dir + QStringLiteral("/red.srt"), cue("MMMM\nMMMM")));
        QQuickItem* view = show("MiniPlayerVideo {}", size);
        QVERIFY(view);
        QVERIFY(play(clip));
        QTRY_COMPARE_WITH_TIMEOUT(_video->subtitleText(), QStringLiteral("MMMM\nMMMM"), 5000);

        // The pointer moves over the picture, away from the buttons.
        QTest::mouseMove(_window.get(), QPoint(20, size.height() / 2));
        QTest::mouseMove(_window.get(), QPoint(24, size.height() / 2 + 2));
        QTRY_VERIFY(view->property("controlsVisible").toBool());

        const QColor accent = ServiceRegistry::get<AppState>()->displayedAccent();
        const int green = qRound(accent.green() * 200 / 255.0), blue = qRound(accent.blue() * 200 / 255.0);
        QVERIFY2(green > 60 || blue > 60, "an accent that shows on red");
        const QRect play(size.width() / 2 - 28, size.height() / 2 - 28, 56, 56);
        const auto count = [&](const QImage& image, const auto& keep) {
            int n = 0;
            for (int y = play.top(); y <= play.bottom(); ++y)
                for (int x = play.left(); x <= play.right(); ++x)
                    n += keep(image.pixel(x, y)) ? 1 : 0;
            return n;
        };
        // The box: red darkened to a third.
        const auto box = [](QRgb p) { return qRed(p) > 60 && qRed(p) < 110 && qGreen(p) < 20 && qBlue(p) < 20; };
        const auto button = [&](QRgb p) {
            return std::abs(qGreen(p) - green) <= 8 && std::abs(qBlue(p) - blue) <= 8;
        };
        QString seen;
        const bool drawnOver = QTest::qWaitFor(
            [&] {
                const QImage shown = _window->grabWindow();
                const int boxed = count(shown, box), drawn = count(shown, button);
                seen = QStringLiteral("play button's square: %1 pixels of the box, %2 of the button").arg(boxed).arg(drawn);
                return boxed > 200 && drawn > 300;
            },
            3000);
        QVERIFY2(drawnOver, qPrintable(seen));
    }
};

int main(int argc, char* argv[]) {
    VideoOutputController::prepareApplication();
    QGuiApplication app(argc, argv);
    TestVideoViewsE2e test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_video_views_e2e.moc"
