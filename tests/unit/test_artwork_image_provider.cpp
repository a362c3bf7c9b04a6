#include "library/artwork_image_provider.h"
#include "library/library_service.h"
#include "test_env.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QThread>

namespace {
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestArtworkImageProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _library;

    void addCover(const QString& path, int w, int h) {
        TrackTags tags;
        tags.artwork = png(w, h);
        _db->insertTrack(path, false, false, tags);
    }

private slots:
    void init() {
        const QString file = TestEnv::root() + "/art.sqlite";
        QFile::remove(file);
        _db = std::make_unique<AppDatabase>(file);
        _library = std::make_unique<LibraryService>(_db.get());
        QTRY_VERIFY(_library->isLoaded());
    }
    void cleanup() {
        _library.reset();
        _db.reset();
    }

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
        QCOMPARE(ArtworkImageProvider::pathFromId(QUrl(ArtworkImageProvider::urlFor(path, 3))
                                                      .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                                      .mid(1)),
                 path);

        QQmlEngine engine;
        ArtworkImageProvider::install(&engine, _library.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { property string url; source: url; sourceSize.width: 10 }",
                          QUrl());
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"url", ArtworkImageProvider::urlFor(path, 3)}}));
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(image->property("implicitWidth").toReal(), 10.0);
        QCOMPARE(image->property("implicitHeight").toReal(), 5.0);
    }

    void scalesAndReportsTheOriginalSize() {
        addCover("/m/a.mp3", 40, 20);
        ArtworkImageProvider provider(_library.get());
        QSize original;
        const QImage scaled = provider.requestImage("%2Fm%2Fa.mp3?rev=1", &original, QSize(10, 10));
        QCOMPARE(original, QSize(40, 20));
        QCOMPARE(scaled.size(), QSize(10, 5));
        QCOMPARE(provider.requestImage("%2Fm%2Fa.mp3?rev=1", &original, QSize()).size(), QSize(40, 20));
        QCOMPARE(provider.requestImage("%2Fm%2Fa.mp3?rev=1", &original, QSize(0, 4)).size(), QSize(8, 4));
        QVERIFY(provider.requestImage("%2Fm%2Fnone.mp3?rev=1", &original, QSize(10, 10)).isNull());
    }

    void withoutALibraryUsesTheAppWideOne() {
        addCover("/m/a.mp3", 6, 6);
        ArtworkImageProvider provider;
        auto* appWide = new LibraryService(_db.get());
        ServiceRegistry::set(appWide);
        QSize size;
        const QImage image = provider.requestImage("%2Fm%2Fa.mp3?rev=0", &size, QSize());
        ServiceRegistry::reset();
        QCOMPARE(image.size(), QSize(6, 6));
    }

    void answersALoaderThread() {
        addCover("/m/a.mp3", 8, 8);
        ArtworkImageProvider provider(_library.get());
        QImage fromThread;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            QSize size;
            fromThread = provider.requestImage("%2Fm%2Fa.mp3?rev=0", &size, QSize());
        }));
        thread->start();
        QTRY_VERIFY(thread->isFinished());
        QCOMPARE(fromThread.size(), QSize(8, 8));
    }

    void urlChangesWithTheCover() {
        addCover("/m/a.mp3", 8, 8);
        QCoro::waitFor(_library->_reloadAll());
        QVERIFY(_library->artworkUrl("/m/none.mp3").isEmpty());
        const QString before = _library->artworkUrl("/m/a.mp3");
        QVERIFY(before.startsWith("image://artwork/%2Fm%2Fa.mp3?rev="));
        QCoro::waitFor(_library->setArtwork("/m/a.mp3", png(4, 4)));
        QVERIFY(_library->artworkUrl("/m/a.mp3") != before);
    }
};

QTEST_MAIN(TestArtworkImageProvider)
#include "test_artwork_image_provider.moc"
