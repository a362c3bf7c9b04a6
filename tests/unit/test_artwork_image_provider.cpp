/*
 * Tests the artwork image provider that serves stored track covers to QML. Each test fills a fresh
 * database through the library and then asks for a cover in one of two ways: directly with
 * `serve`, passing a percent-encoded path plus a `?rev=` suffix, or through a `QQmlEngine` Image
 * bound to an address from `urlFor`. Responses finish asynchronously. `Watch` counts `finished()`
 * signals from whichever thread emits them. `DecodeProbe` replaces the decoder so a test can count
 * decodes on the pool, or hold them there, while it cancels or deletes the response, the provider,
 * the library or the engine part way through. Other tests check sizing and centre cropping, and
 * that the address changes whenever the stored cover does.
 */
#include "library/artwork_image_provider.h"
#include "library/artwork_image_response.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"
#include "tags/metadata_writer_service.h"
#include "test_env.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Saves the image into an in-memory buffer in the named format at quality 95 and returns the
// encoded bytes.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// Builds a solid-colour PNG of w×h, red unless another colour is given, for tests that only need a
// picture of known size and colour.
QByteArray png(int w, int h, QColor color = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return encode(image, "PNG");
}

// Red in the middle and green bands at both ends of the longer side: a
// centre crop shows red in every corner, a whole picture shows green. The
// red reaches a little past the centred square, clear of JPEG's colour
// bleed at the crop's edges.
QByteArray framed(int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Worked example for 400×200: side is 200, so the square is (100,0,200,200), margin is 25, and
    // the red widens to x 75..325. A centre crop spans x 100..300, so all of its corners land in
    // red.
    const int side = std::min(w, h);
    QRect red((w - side) / 2, (h - side) / 2, side, side);
    const int margin = side / 8;
    red = w > h ? red.adjusted(-margin, 0, margin, 0) : red.adjusted(0, -margin, 0, margin);
    // The temporary QPainter ends at the end of this statement, so painting is finished before the
    // image is encoded.
    QPainter(&image).fillRect(red, Qt::red);
    return encode(image, format);
}

// Loose thresholds so that JPEG's shifted colours still count as red or green.
bool isRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 90;
}
bool isGreen(QRgb pixel) {
    return qGreen(pixel) > 180 && qRed(pixel) < 90;
}

// Watches one response; finished() may come from any thread.
class Watch {
public:
    // The direct connection counts in the emitting thread, and the atomic counter lets the test
    // thread read it. With the response as context, the connection goes away when the response is
    // deleted.
    explicit Watch(QQuickImageResponse* response) : _response(response) {
        QObject::connect(
            response, &QQuickImageResponse::finished, response, [this] { ++_finished; }, Qt::DirectConnection);
    }
    int finishedCount() const { return _finished.load(); }
    // Spins the event loop for up to 5 s and returns false if `finished()` never came.
    bool wait() { return QTest::qWaitFor([this] { return _finished.load() > 0; }, 5000); }
    QImage image() const {
        // The unique_ptr takes ownership of the returned factory. A response with no factory gives
        // a null image.
        std::unique_ptr<QQuickTextureFactory> factory(_response->textureFactory());
        return factory ? factory->image() : QImage();
    }
    QString error() const { return _response->errorString(); }

private:
    QQuickImageResponse* _response;
    std::atomic_int _finished = 0;
};

// A copy of what one response gave, kept after `serve` has deleted the response.
struct Served {
    bool finished = false;
    QImage image;
    QString error;
};

Served serve(ArtworkImageProvider& provider, const QString& path, QSize size = {}) {
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(QString::fromLatin1(QUrl::toPercentEncoding(path)) + "?rev=1", size));
    Watch watch(response.get());
    Served served;
    served.finished = watch.wait();
    served.image = watch.image();
    served.error = watch.error();
    return served;
}

// Counts the decodes the pool runs and can hold them until released.
struct DecodeProbe {
    std::atomic_int entered = 0;
    std::atomic_int left = 0;
    bool hold = false;
    QSemaphore release;

    ArtworkImageProvider::Decoder decoder() {
        return [this](const QByteArray& bytes, QSize size, QString* error) {
            ++entered;
            // Blocks the pool thread until the test releases the semaphore. Any test that sets
            // hold must release, or the decode never ends.
            if (hold)
                release.acquire();
            // Calls the real decoder, so the probe changes only timing and counts, never the
            // picture.
            QImage image = ArtworkImageProvider::decode(bytes, size, error);
            ++left;
            return image;
        };
    }
};

// With width capped at 10, a 40×20 cover loads as 10×5, which shows the requested size reached the
// provider.
const char* imageQml = "import QtQuick\nImage { property string url; source: url; sourceSize.width: 10 }";

} // namespace

class TestArtworkImageProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _library;

    // Stores a track whose only tag is the given cover bytes.
    void addCover(const QString& path, const QByteArray& bytes) {
        TrackTags tags;
        tags.artwork = bytes;
        _db->insertTrack(path, false, false, tags);
    }
    void addCover(const QString& path, int w, int h) { addCover(path, png(w, h)); }

private slots:
    // Removes the database file first, so no rows survive from an earlier test, then waits until
    // the library reports it has loaded.
    void init() {
        const QString file = TestEnv::root() + "/art.sqlite";
        QFile::remove(file);
        _db = std::make_unique<AppDatabase>(file);
        _library = std::make_unique<LibraryService>(_db.get());
        QTRY_VERIFY(_library->isLoaded());
    }
    // The library is released before the database it was built on.
    void cleanup() {
        _library.reset();
        _db.reset();
    }

    // Paths containing URL-special, percent, non-ASCII, Windows and stream-URL forms must survive
    // the trip to an address and back.
    void qmlImageLoadsTheCover_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/m/a.mp3";
        QTest::newRow("question mark and hash") << "/m/why?#1.mp3";
        QTest::newRow("percent") << "/m/100%25 %zz.mp3";
        QTest::newRow("spaces and non-ascii") << "/m/Ünï cödé/Bjørk.flac";
        QTest::newRow("4-byte utf-8") << QString::fromUtf8("/m/\xF0\x9F\x8E\xB5.ogg");
        QTest::newRow("windows path") << "C:\\Music\\x.mp3";
        QTest::newRow("stream url") << "https://host/a?b=c&d=e";
    }
    void qmlImageLoadsTheCover() {
        QFETCH(QString, path);
        addCover(path, 40, 20);
        // Dropping the scheme and authority from the address leaves "/" plus the id; `mid(1)`
        // strips the slash before `pathFromId` decodes it.
        QCOMPARE(ArtworkImageProvider::pathFromId(QUrl(ArtworkImageProvider::urlFor(path, 3))
                                                      .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                                      .mid(1)),
                 path);

        QQmlEngine engine;
        ArtworkImageProvider::install(&engine, _library.get());
        QQmlComponent component(&engine);
        component.setData(imageQml, QUrl());
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"url", ArtworkImageProvider::urlFor(path, 3)}}));
        QVERIFY2(image, qPrintable(component.errorString()));
        // Status 1 is Image.Ready.
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(image->property("implicitWidth").toReal(), 10.0);
        QCOMPARE(image->property("implicitHeight").toReal(), 5.0);
    }

    // A square request is filled and centre-cropped, so its corners show red. Any other request is
    // fitted inside the bounds and keeps its aspect. For example, 400×200 into 60×40 scales by
    // min(60/400, 40/200) = 0.15, giving 60×30; 200×400 into 60×40 scales by 0.1, giving 20×40. A
    // zero side means only the other side bounds the picture, and an empty size gives the whole
    // picture.
    void servesAtTheRequestedSize_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("cropped"); // corners show the centre, not the bands

        for (const QByteArray format : {QByteArray("PNG"), QByteArray("JPEG")}) {
            // Prefixes each row name with its format, so the PNG and JPEG rows stay distinct.
            auto row = [&](const char* name) { return &QTest::newRow((format + " " + name).constData()); };
            *row("wide into a square cell") << format << QSize(400, 200) << QSize(40, 40) << QSize(40, 40) << true;
            *row("tall into a square cell") << format << QSize(200, 400) << QSize(40, 40) << QSize(40, 40) << true;
            *row("square into a square cell") << format << QSize(300, 300) << QSize(48, 48) << QSize(48, 48) << true;
            *row("small wide grows to fill") << format << QSize(80, 40) << QSize(120, 120) << QSize(120, 120) << true;
            *row("wide into wide bounds") << format << QSize(400, 200) << QSize(60, 40) << QSize(60, 30) << false;
            *row("tall into wide bounds") << format << QSize(200, 400) << QSize(60, 40) << QSize(20, 40) << false;
            *row("wide into tall bounds") << format << QSize(400, 200) << QSize(30, 60) << QSize(30, 15) << false;
            *row("width only") << format << QSize(400, 200) << QSize(40, 0) << QSize(40, 20) << false;
            *row("height only") << format << QSize(400, 200) << QSize(0, 10) << QSize(20, 10) << false;
            *row("no size: whole picture") << format << QSize(40, 20) << QSize() << QSize(40, 20) << false;
        }
    }
    void servesAtTheRequestedSize() {
        QFETCH(QByteArray, format);
        QFETCH(QSize, source);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        QFETCH(bool, cropped);
        addCover("/m/a.mp3", framed(source.width(), source.height(), format.constData()));
        ArtworkImageProvider provider(_library.get());
        const Served served = serve(provider, "/m/a.mp3", requested);
        QVERIFY(served.finished);
        QVERIFY2(served.error.isEmpty(), qPrintable(served.error));
        QCOMPARE(served.image.size(), expected);
        // Sampled just inside the corners, clear of JPEG's edge blur.
        const int x = expected.width() > 4 ? 1 : 0;
        const int y = expected.height() > 4 ? 1 : 0;
        const QRgb topLeft = served.image.pixel(x, y);
        const QRgb bottomRight = served.image.pixel(expected.width() - 1 - x, expected.height() - 1 - y);
        if (cropped) {
            QVERIFY(isRed(topLeft));
            QVERIFY(isRed(bottomRight));
        } else {
            QVERIFY(isGreen(topLeft));
            QVERIFY(isGreen(bottomRight));
        }
    }

    // `decodes` says whether stored bytes exist to reach the decoder. A track without artwork, or
    // one not in the library, must finish without calling it.
    void badOrMissingBytesFinishEmpty_data() {
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("not an image") << true << QByteArray("definitely not a picture") << true;
        QTest::newRow("truncated png") << true << png(64, 64).left(60) << true;
        QTest::newRow("truncated jpeg") << true << framed(300, 300, "JPEG").left(300) << true;
        QTest::newRow("track without artwork") << true << QByteArray() << false;
        QTest::newRow("unknown track") << false << QByteArray() << false;
    }
    void badOrMissingBytesFinishEmpty() {
        QFETCH(bool, hasRow);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        const QString path = "/m/a.mp3";
        if (hasRow) {
            TrackTags tags;
            // Empty bytes leave the artwork tag unset, rather than storing an empty cover.
            if (!bytes.isEmpty())
                tags.artwork = bytes;
            _db->insertTrack(path, false, false, tags);
        }
        ArtworkImageProvider provider(_library.get());
        DecodeProbe probe;
        provider.setDecoder(probe.decoder());
        const Served served = serve(provider, path, QSize(40, 40));
        QVERIFY(served.finished);
        QVERIFY(served.image.isNull());
        QVERIFY(!served.error.isEmpty());
        // Every row ends with a null image and a non-empty error, whether decoding failed or
        // nothing was decoded.
        QCOMPARE(probe.entered.load(), decodes ? 1 : 0);
    }

    void cancelBeforeTheBytesDecodesNothing() {
        addCover("/m/a.mp3", 8, 8);
        addCover("/m/b.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        DecodeProbe probe;
        provider.setDecoder(probe.decoder());
        // The bytes are fetched on a later turn of this thread's event loop,
        // so a cancel made right away always comes first.
        std::unique_ptr<QQuickImageResponse> cancelled(provider.requestImageResponse("%2Fm%2Fa.mp3?rev=1", {}));
        std::unique_ptr<QQuickImageResponse> kept(provider.requestImageResponse("%2Fm%2Fb.mp3?rev=1", {}));
        Watch cancelledWatch(cancelled.get());
        Watch keptWatch(kept.get());
        cancelled->cancel();
        QVERIFY(cancelledWatch.wait());
        QVERIFY(keptWatch.wait());
        // Only the kept response decoded anything, and it still gets its 8×8 image.
        QCOMPARE(probe.entered.load(), 1);
        QCOMPARE(keptWatch.image().size(), QSize(8, 8));
        QVERIFY(cancelledWatch.image().isNull());
        // A cancelled response still finishes, and exactly once, so whoever waits on it is
        // released.
        QCOMPARE(cancelledWatch.finishedCount(), 1);
    }

    void cancelDuringTheDecodeDropsTheResult() {
        addCover("/m/a.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        DecodeProbe probe;
        probe.hold = true;
        provider.setDecoder(probe.decoder());
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse("%2Fm%2Fa.mp3?rev=1", {}));
        Watch watch(response.get());
        // Waits until the decode is on the pool thread before cancelling, so the cancel lands
        // during the decode.
        QTRY_COMPARE(probe.entered.load(), 1);
        response->cancel();
        probe.release.release();
        QVERIFY(watch.wait());
        // The decode ran to its end, but the cancelled response drops its image.
        QCOMPARE(probe.left.load(), 1);
        QVERIFY(watch.image().isNull());
        QCOMPARE(watch.finishedCount(), 1);
    }

    void responseDeletedDuringItsDecode() {
        addCover("/m/a.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        DecodeProbe probe;
        probe.hold = true;
        provider.setDecoder(probe.decoder());
        auto* response = static_cast<ArtworkImageResponse*>(provider.requestImageResponse("%2Fm%2Fa.mp3?rev=1", {}));
        // Holding a shared_ptr keeps the job readable after the response that owns it is deleted.
        const std::shared_ptr<ArtworkImageResponse::Job> job = response->job();
        QTRY_COMPARE(probe.entered.load(), 1);
        // Deletes the response while its decode is blocked; the job must still finish afterwards.
        delete response;
        probe.release.release();
        QTRY_VERIFY(job->isFinished());
        QCOMPARE(probe.left.load(), 1);
    }

    void libraryGoneBeforeTheFetch() {
        addCover("/m/a.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse("%2Fm%2Fa.mp3?rev=1", {}));
        Watch watch(response.get());
        // The fetch runs on a later turn of this loop, so by then the library is gone. The
        // response must still finish, empty and with an error.
        _library.reset();
        QVERIFY(watch.wait());
        QVERIFY(watch.image().isNull());
        QVERIFY(!watch.error().isEmpty());
    }

    void providerGoneBeforeTheFetch() {
        addCover("/m/a.mp3", 8, 8);
        auto provider = std::make_unique<ArtworkImageProvider>(_library.get());
        std::unique_ptr<QQuickImageResponse> response(provider->requestImageResponse("%2Fm%2Fa.mp3?rev=1", {}));
        Watch watch(response.get());
        // Same as above with the provider destroyed instead: the pending response finishes empty
        // and reports an error.
        provider.reset();
        QVERIFY(watch.wait());
        QVERIFY(watch.image().isNull());
        QVERIFY(!watch.error().isEmpty());
    }

    void engineDestroyedWithRequestsPending() {
        {
            // One transaction for the 60 inserts; the covers alternate between JPEG and PNG.
            sql::Transaction tx(_db->connection());
            for (int i = 0; i < 60; ++i)
                addCover(QStringLiteral("/m/%1.mp3").arg(i), framed(300, 200, i % 2 ? "JPEG" : "PNG"));
            tx.commit();
        }
        DecodeProbe probe;
        probe.hold = true;
        {
            auto engine = std::make_unique<QQmlEngine>();
            // `addImageProvider` hands the provider to the engine, which owns it from then on.
            auto* provider = new ArtworkImageProvider(_library.get());
            provider->setDecoder(probe.decoder());
            engine->addImageProvider("artwork", provider);
            QQmlComponent component(engine.get());
            component.setData("import QtQuick\nItem { property var urls; Repeater { model: urls; Image { "
                              "source: modelData; sourceSize: Qt.size(40, 40) } } }",
                              QUrl());
            QStringList urls;
            for (int i = 0; i < 60; ++i)
                urls << ArtworkImageProvider::urlFor(QStringLiteral("/m/%1.mp3").arg(i), 1);
            std::unique_ptr<QObject> root(component.createWithInitialProperties({{"urls", urls}}));
            QVERIFY2(root, qPrintable(component.errorString()));
            // Decodes run through the teardown, fetches still wait for this
            // thread's loop.
            QTRY_VERIFY(probe.entered.load() > 0);
            // 1000 permits outnumber the 60 possible decodes, so neither held decodes nor later
            // ones block.
            probe.release.release(1000);
            root.reset();
            engine.reset();
        }
        // Fetches posted before the engine went still run on this loop, and
        // decodes may outlast it: they end without touching what is gone.
        QTRY_COMPARE(probe.left.load(), probe.entered.load());

        // The library serves the next engine as before.
        QQmlEngine engine;
        ArtworkImageProvider::install(&engine, _library.get());
        QQmlComponent component(&engine);
        component.setData(imageQml, QUrl());
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"url", ArtworkImageProvider::urlFor("/m/7.mp3", 1)}}));
        QTRY_COMPARE(image->property("status").toInt(), 1);
    }

    void revisionChangeShowsTheNewPicture() {
        addCover("/m/a.mp3", png(8, 8, Qt::red));
        QCoro::waitFor(LibraryServiceTestSeam::reloadAll(*_library));
        QQmlEngine engine;
        ArtworkImageProvider::install(&engine, _library.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { property string url; source: url }", QUrl());
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"url", _library->artworkUrl("/m/a.mp3")}}));
        QTRY_COMPARE(image->property("status").toInt(), 1);
        QCOMPARE(image->property("implicitWidth").toReal(), 8.0);

        // Storing a new cover changes the address; binding the new address makes the Image reload
        // the 4×4 picture.
        QCoro::waitFor(_library->setArtwork("/m/a.mp3", png(4, 4, Qt::blue)));
        image->setProperty("url", _library->artworkUrl("/m/a.mp3"));
        QTRY_COMPARE(image->property("implicitWidth").toReal(), 4.0);

        ArtworkImageProvider provider(_library.get());
        const Served served = serve(provider, "/m/a.mp3");
        // A fresh request serves the new blue picture, not the earlier red one.
        QCOMPARE(served.image.pixel(0, 0), QColor(Qt::blue).rgb());
    }

    // A cover changed in the edit dialog keeps its new address through every
    // later reload (an import of another file), and an unchanged cover keeps
    // its address and its equality, so nothing reloads it for nothing.
    void coverChangesSurviveReloads() {
        const QString path = "/m/a.mka"; // written to the library only
        addCover(path, png(8, 8, Qt::red));
        QCoro::waitFor(LibraryServiceTestSeam::reloadAll(*_library));
        _library->setMetadataWriter(new MetadataWriterService(std::nullopt, _library.get()));
        ArtworkImageProvider provider(_library.get());
        QStringList seen; // every address shown, one per cover
        // The addresses the info bar, the now-playing lookup and the table bind to.
        const auto address = [&] {
            const QString url = _library->artworkUrl(path);
            const QString looked = _library->lookupTrack(path).value("artworkUrl").toString();
            const std::optional<Track> row = _library->libraryTrack(path);
            const QString table =
                row ? ArtworkImageProvider::urlFor(row->path, row->artworkRevision) : QString();
            return url == looked && url == table
                       ? url
                       : QStringLiteral("differs: %1 %2 %3").arg(url, looked, table);
        };
        seen << address();
        int imported = 0;
        for (const QColor color : {QColor(Qt::blue), QColor(Qt::green)}) {
            TracksCompanion changes;
            changes.artwork = Value<std::optional<QByteArray>>::of(png(4, 4, color));
            QCoro::waitFor(_library->editMetadata({path}, changes));
            const QString changed = address();
            // Each edit gives an address not shown before, so a view bound to it must reload.
            QVERIFY2(!seen.contains(changed), qPrintable(changed));
            const Track before = *_library->libraryTrack(path);

            // Importing another file reloads the library; the edited cover's address and row must
            // come through unchanged.
            QCoro::waitFor(
                LibraryServiceTestSeam::importFlat(*_library, {QString("/m/other%1.wav").arg(++imported)}));
            QCOMPARE(_library->tracks().size(), 1 + imported);
            QCOMPARE(address(), changed);
            QCOMPARE(*_library->libraryTrack(path), before);
            seen << changed;

            const Served served = serve(provider, path);
            QCOMPARE(served.image.pixel(0, 0), color.rgb());
            // Decodes the stored bytes directly, so the served image can be compared against what
            // the database holds.
            const QImage stored =
                ArtworkImageProvider::decode(_db->getArtwork(path).value_or(QByteArray()), {}, nullptr);
            QCOMPARE(served.image.convertToFormat(QImage::Format_ARGB32),
                     stored.convertToFormat(QImage::Format_ARGB32));
        }
    }

    void withoutALibraryUsesTheAppWideOne() {
        addCover("/m/a.mp3", 6, 6);
        // Built without a library, the provider finds the registry's library when the request is
        // made, which is why the service is registered after construction.
        ArtworkImageProvider provider;
        auto* appWide = new LibraryService(_db.get());
        ServiceRegistry::set(appWide);
        const Served served = serve(provider, "/m/a.mp3");
        ServiceRegistry::reset();
        QCOMPARE(served.image.size(), QSize(6, 6));
    }

    // The request is made from a thread other than the test's own; the job still finishes and
    // delivers the cover once this loop runs.
    void answersALoaderThread() {
        addCover("/m/a.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        std::unique_ptr<QQuickImageResponse> response;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { response.reset(provider.requestImageResponse("%2Fm%2Fa.mp3?rev=0", {})); }));
        thread->start();
        QTRY_VERIFY(thread->isFinished());
        auto* job = static_cast<ArtworkImageResponse*>(response.get())->job().get();
        QTRY_VERIFY(job->isFinished());
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        QVERIFY(factory);
        QCOMPARE(factory->image().size(), QSize(8, 8));
    }

    void urlChangesWithTheCover() {
        addCover("/m/a.mp3", 8, 8);
        QCoro::waitFor(LibraryServiceTestSeam::reloadAll(*_library));
        // A track with no stored cover gets an empty address.
        QVERIFY(_library->artworkUrl("/m/none.mp3").isEmpty());
        const QString before = _library->artworkUrl("/m/a.mp3");
        QVERIFY(before.startsWith("image://artwork/%2Fm%2Fa.mp3?rev="));
        QCoro::waitFor(_library->setArtwork("/m/a.mp3", png(4, 4)));
        QVERIFY(_library->artworkUrl("/m/a.mp3") != before);
    }
};

QTEST_MAIN(TestArtworkImageProvider)
#include "test_artwork_image_provider.moc"
