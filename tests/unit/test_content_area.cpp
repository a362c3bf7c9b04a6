#include "await_task.h"
#include "fake_audio_player.h"
#include "library/library_change.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "modules/main/content/artwork_picture.h"
#include "modules/main/content/visualizer_artwork.h"
#include "modules/main/video/video_key_handler.h"
#include "modules/main/video/video_key_rule.h"
#include "playback/audio_service.h"
#include "shell/global_key_handlers.h"
#include "test_env.h"

#include <QBuffer>
#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Kind = VideoKeyRule::Kind;
using Action = VideoKeyRule::Action;
Q_DECLARE_METATYPE(VideoKeyRule::Input)
Q_DECLARE_METATYPE(VideoKeyRule::Action)

namespace {

VideoKeyRule::Input key(int k, qint64 positionMs, qint64 durationMs, Kind kind = Kind::press) {
    VideoKeyRule::Input in;
    in.key = k;
    in.kind = kind;
    in.fullscreen = true;
    in.positionMs = positionMs;
    in.durationMs = durationMs;
    return in;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Pixels that do not compress, so that a cover spans many reads.
QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    quint32 n = 12345u + quint32(w * 7 + h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            n = n * 1664525u + 1013904223u;
            image.setPixel(x, y, n >> 8);
        }
    return image;
}

} // namespace

// The content area's own logic: the video view's full-screen keys and their
// registration, which cover the visualizer shows and when it looks one up,
// and the pictures computed for the backdrop and the framed cover.
class TestContentArea : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _library;

    void addTrack(const QString& path, std::optional<QByteArray> cover) {
        TrackTags tags;
        if (cover)
            tags.artwork = *cover;
        _db->insertTrack(path, false, false, tags);
    }

private slots:
    void init() {
        const QString file = TestEnv::root() + "/content.sqlite";
        QFile::remove(file);
        _db = std::make_unique<AppDatabase>(file);
        _library = std::make_unique<LibraryService>(_db.get());
    }
    void cleanup() {
        _library.reset();
        _db.reset();
    }

    void keys_data() {
        QTest::addColumn<VideoKeyRule::Input>("input");
        QTest::addColumn<Action>("action");
        QTest::addColumn<qint64>("seekTo");
        QTest::addColumn<bool>("consumed");
        const qint64 d = 60000;

        QTest::newRow("left at 3 s stops at 0") << key(Qt::Key_Left, 3000, d) << Action::seek << qint64(0) << true;
        QTest::newRow("left at 10 s") << key(Qt::Key_Left, 10000, d) << Action::seek << qint64(5000) << true;
        QTest::newRow("right 2 s before the end stops at the end")
            << key(Qt::Key_Right, d - 2000, d) << Action::seek << d << true;
        QTest::newRow("right mid-way") << key(Qt::Key_Right, 10000, d) << Action::seek << qint64(15000) << true;
        QTest::newRow("right with unknown duration does not seek")
            << key(Qt::Key_Right, 10000, 0) << Action::none << qint64(0) << true;
        QTest::newRow("space") << key(Qt::Key_Space, 0, d) << Action::playOrPause << qint64(0) << true;
        QTest::newRow("repeat acts") << key(Qt::Key_Left, 10000, d, Kind::repeat) << Action::seek << qint64(5000)
                                     << true;
        QTest::newRow("release ignored") << key(Qt::Key_Space, 0, d, Kind::release) << Action::none << qint64(0)
                                         << false;
        QTest::newRow("other key left alone") << key(Qt::Key_Up, 0, d) << Action::none << qint64(0) << false;
        auto windowed = key(Qt::Key_Left, 10000, d);
        windowed.fullscreen = false;
        QTest::newRow("outside full screen") << windowed << Action::none << qint64(0) << false;
        auto dialog = key(Qt::Key_Space, 10000, d);
        dialog.dialogOpen = true;
        QTest::newRow("under a dialog") << dialog << Action::none << qint64(0) << false;
    }
    void keys() {
        QFETCH(VideoKeyRule::Input, input);
        QFETCH(Action, action);
        QFETCH(qint64, seekTo);
        QFETCH(bool, consumed);
        const VideoKeyRule::Result r = VideoKeyRule::decide(input);
        QCOMPARE(r.action, action);
        if (action == Action::seek)
            QCOMPARE(r.seekToMs, seekTo);
        QCOMPARE(r.consumed, consumed);
    }

    // Only a view on screen answers keys: two views alive at once would seek
    // twice per press.
    void keyHandlerLivesWithItsView() {
        QQuickWindow window;
        GlobalKeyHandlers* handlers = GlobalKeyHandlers::of(&window);
        const int before = handlers->count();
        auto handler = std::make_unique<VideoKeyHandler>();
        QVERIFY(!handler->registered());
        handler->setParentItem(window.contentItem());
        QVERIFY(handler->registered());
        QCOMPARE(handlers->count(), before + 1);
        handler->setParentItem(nullptr);
        QCOMPARE(handlers->count(), before);
        handler->setParentItem(window.contentItem());
        QCOMPARE(handlers->count(), before + 1);
        handler.reset();
        QCOMPARE(handlers->count(), before);
    }

    void artworkFollowsTheCurrentPath() {
        addTrack("/m/a.wav", png(solid(8, 8, Qt::red)));
        addTrack("/m/b.wav", std::nullopt);
        addTrack("/m/c.wav", png(solid(8, 8, Qt::blue)));
        TestAsync::await(LibraryServiceTestSeam::reloadAll(*_library));

        AudioService audio;
        FakeTrackQueue queue;
        audio.setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        audio.setTrackQueue(&queue);
        VisualizerArtwork artwork;
        artwork.setServices(&audio, _library.get());
        QCOMPARE(artwork.lookupCount(), 0); // no path yet
        QVERIFY(!artwork.hasArtwork());
        QSignalSpy spy(&artwork, &VisualizerArtwork::artworkChanged);

        TestAsync::await(audio.play("/m/a.wav"));
        QCOMPARE(artwork.path(), QString("/m/a.wav"));
        QVERIFY(artwork.hasArtwork());
        const int afterA = artwork.lookupCount();
        QCOMPARE(afterA, 1);

        // Same path: a volume change notifies the engine, nothing is looked up.
        audio.setVolume(0.3);
        QCOMPARE(artwork.lookupCount(), afterA);
        // A change to another track looks nothing up either.
        emit _library->tracksChanged(LibraryChange::changed({"/m/b.wav"}));
        QCOMPARE(artwork.lookupCount(), afterA);

        // The playing track's cover replaced: a new revision, shown at once.
        const quint32 revision = artwork.revision();
        spy.clear();
        TestAsync::await(_library->setArtwork("/m/a.wav", png(solid(4, 4, Qt::green))));
        QCOMPARE(artwork.lookupCount(), afterA + 1);
        QVERIFY(artwork.revision() != revision);
        QCOMPARE(spy.count(), 1);

        TestAsync::await(audio.play("/m/b.wav"));
        QVERIFY(!artwork.hasArtwork());
        QVERIFY(artwork.path().isEmpty());
        TestAsync::await(audio.play("/m/c.wav"));
        QCOMPARE(artwork.path(), QString("/m/c.wav"));
        for (auto* p : audio.findChildren<FakeAudioPlayer*>())
            p->release();
    }

    // The item reads its cover in pieces spread over several turns: the
    // picture still arrives, a path changed mid-read shows only the newer
    // cover, a track without one clears it, and an item deleted mid-read
    // leaves the read to end on its own.
    void pictureFromAPiecewiseRead() {
        addTrack("/m/square.wav", png(noise(16, 16)));
        addTrack("/m/tall.wav", png(noise(8, 32)));
        addTrack("/m/wide.wav", png(noise(32, 8)));
        addTrack("/m/none.wav", std::nullopt);
        TestAsync::await(LibraryServiceTestSeam::reloadAll(*_library));
        _library->setArtworkChunkBytes(16); // every cover takes many turns

        ArtworkPicture picture;
        picture.setLibrary(_library.get());
        picture.setFramed(true);
        picture.setSize(QSizeF(200, 200));
        QSignalSpy ready(&picture, &ArtworkPicture::pictureReady);
        picture.setPath("/m/square.wav");
        QVERIFY(ready.wait());
        QVERIFY(picture.hasPicture());
        QCOMPARE(picture.pictureRect().width(), picture.pictureRect().height());

        // Another path while a read is under way: only the newer cover shows.
        picture.setPath("/m/tall.wav");
        QCoreApplication::processEvents(); // the read of the tall cover begins
        picture.setPath("/m/wide.wav");
        QTRY_COMPARE(picture.renderCount(), 2);
        QCOMPARE(picture.pictureRect().width(), 4 * picture.pictureRect().height());
        QTest::qWait(50);
        QCOMPARE(picture.renderCount(), 2); // the superseded read showed nothing

        QSignalSpy cleared(&picture, &ArtworkPicture::hasPictureChanged);
        picture.setPath("/m/none.wav");
        QVERIFY(cleared.wait());
        QVERIFY(!picture.hasPicture());

        // Deleted mid-read (a library with nothing cached): the read ends on
        // its own and nothing touches the item.
        LibraryService cold(_db.get());
        cold.setArtworkChunkBytes(16);
        auto* doomed = new ArtworkPicture;
        doomed->setLibrary(&cold);
        doomed->setSize(QSizeF(200, 200));
        doomed->setPath("/m/wide.wav");
        QCoreApplication::processEvents(); // the read has begun
        delete doomed;
        const QByteArray bytes = TestAsync::await(cold.readArtwork("/m/wide.wav"));
        QCOMPARE(QImage::fromData(bytes).size(), QSize(32, 8));
        QTest::qWait(50);
    }

    void backdrop() {
        // Left half white, right half black: the blur makes a ramp across
        // the middle; the veil darkens white; the vignette darkens corners.
        QImage cover = solid(200, 200, Qt::black);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 100; ++x)
                cover.setPixel(x, y, qRgb(255, 255, 255));
        const QImage out = ArtworkPicture::renderBackdrop(cover, QSize(400, 400));
        QCOMPARE(out.size(), QSize(100, 100));
        const int mid = 50;
        const int edgeLeft = qRed(out.pixel(mid - 1, mid));
        const int edgeRight = qRed(out.pixel(mid, mid));
        QVERIFY2(edgeLeft < 110 && edgeRight > 5, qPrintable(QString("%1 %2").arg(edgeLeft).arg(edgeRight)));
        QVERIFY(edgeLeft > edgeRight);
        // Far from the edge: white under the 0x8C veil (about 115), a little
        // vignette already.
        const int bright = qRed(out.pixel(20, mid));
        QVERIFY2(bright > 85 && bright <= 116, qPrintable(QString::number(bright)));
        QVERIFY(qRed(out.pixel(0, 0)) < qRed(out.pixel(20, mid)));
        QCOMPARE(qAlpha(out.pixel(0, 0)), 255);
        // A cover of another shape is cropped to cover, never letterboxed.
        const QImage wide = ArtworkPicture::renderBackdrop(solid(300, 100, Qt::white), QSize(400, 400));
        QVERIFY(qRed(wide.pixel(50, 2)) > 60);
        QVERIFY(ArtworkPicture::renderBackdrop(QImage(), QSize(400, 400)).isNull());
    }

    void framed() {
        const QImage out = ArtworkPicture::renderFramed(solid(100, 50, Qt::white), 80, 6);
        QCOMPARE(out.size(), QSize(80, 40));
        QCOMPARE(qAlpha(out.pixel(0, 0)), 0); // rounded away
        QCOMPARE(qAlpha(out.pixel(40, 20)), 255);
        QCOMPARE(qAlpha(out.pixel(40, 0)), 255);
    }

    void framedRect_data() {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("square in a wide area") << QSizeF(10, 10) << QSizeF(1000, 500)
                                               << QRectF(330, 80, 340, 340);
        QTest::newRow("wide picture fits the width") << QSizeF(20, 10) << QSizeF(500, 500)
                                                     << QRectF(80, 165, 340, 170);
        QTest::newRow("tall picture fits the height") << QSizeF(10, 20) << QSizeF(500, 1000)
                                                      << QRectF(165, 330, 170, 340);
        QTest::newRow("no picture") << QSizeF() << QSizeF(500, 500) << QRectF();
    }
    void framedRect() {
        QFETCH(QSizeF, picture);
        QFETCH(QSizeF, area);
        QFETCH(QRectF, rect);
        QCOMPARE(ArtworkPicture::framedRect(picture, area, 0.68), rect);
    }
};

QTEST_MAIN(TestContentArea)
#include "test_content_area.moc"
