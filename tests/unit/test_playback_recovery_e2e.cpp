#include "media_fixtures.h"
#include "mpris_client.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QDBusArgument>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// The real player with files a user finds on real disks: a video cut after
// its first kilobytes and random bytes under an audio extension, between
// good files; and a video that is the queue's only entry. Read as the user
// and the system's media controls see it: the window's pixels and MPRIS on
// a private session bus.
class TestPlaybackRecoveryE2e : public QObject {
    Q_OBJECT
    MprisClient _mpris;
    XSession _x;
    QProcess _player;
    QString _window;
    QString _media;

    // The transport buttons' centres, from the window's left and bottom
    // edges; a queue row's centre from the top (rows of 21 px from 105).
    static constexpr int previousX = 28, playX = 72, nextX = 116, transportFromBottom = 28;
    static constexpr int buttonHalf = 18;
    static constexpr int queueX = 600, firstRowY = 105, rowHeight = 21;

    QString media(const QString& name) const { return _media + QLatin1Char('/') + name; }

    bool startPlayer(const QStringList& files) {
        _player.setProcessEnvironment(_x.environment());
        _player.setWorkingDirectory(_media);
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), files);
        if (!_player.waitForStarted(5000))
            return false;
        _window = _x.waitForWindow(QStringLiteral("Sonavell")).value_or(QString());
        return !_window.isEmpty() && QTest::qWaitFor([&] { return geometry().width == 800; }, 5000);
    }

    XSession::Geometry geometry() const { return _x.geometry(_window).value_or(XSession::Geometry{}); }
    // A rectangle of the window as it is shown now.
    QImage shot(int x, int y, int width, int height) const {
        const auto g = geometry();
        return _x.screenshot(g.x + x, g.y + y, width, height);
    }
    QImage playButton() const {
        const auto g = geometry();
        return shot(playX - buttonHalf, g.height - transportFromBottom - buttonHalf, 2 * buttonHalf, 2 * buttonHalf);
    }
    // The band under the title bar where toasts show, across the middle.
    QImage toastBand() const { return shot(geometry().width / 2 - 200, 36, 400, 46); }
    // The content area above the library, where a video plays.
    QImage contentArea() const { return shot(20, 40, 480, 170); }

    bool clickButton(int x) {
        const auto g = geometry();
        return _x.click(g.x + x, g.y + g.height - transportFromBottom);
    }
    bool doubleClickRow(int row) {
        const auto g = geometry();
        return _x.click(g.x + queueX, g.y + firstRowY + row * rowHeight, 1, 2);
    }
    // Moves the pointer off every control, so that no hover shows in a
    // picture.
    void parkPointer() {
        const auto g = geometry();
        _x.xdotool({"mousemove", QString::number(g.x + 400), QString::number(g.y + 320)});
    }

    static int differingPixels(const QImage& a, const QImage& b) {
        if (a.isNull() || b.isNull() || a.size() != b.size())
            return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                    ++n;
            }
        return n;
    }
    // Pixels of a picture in strong colour (the test pattern's bars), as
    // opposed to the dark, grey screens around it.
    static int colourfulPixels(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > 150 && c.value() > 120)
                    ++n;
            }
        return n;
    }

    QString status() { return _mpris.playerProperty("PlaybackStatus").toString(); }
    QString title() { return _mpris.metadata().value(QStringLiteral("xesam:title")).toString(); }
    static QString lastPath() { return SettingsStore().value(QStringLiteral("lastPath")).toString(); }

    // Every status and title the media controls were told, in order, as
    // "Status title" for each change of either.
    QStringList toldSoFar(QString status, QString title) const {
        QStringList told;
        for (const QVariantMap& change : _mpris.changes) {
            status = change.value(QStringLiteral("PlaybackStatus"), status).toString();
            if (change.contains(QStringLiteral("Metadata"))) {
                QVariantMap m;
                change.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> m;
                title = m.value(QStringLiteral("xesam:title")).toString();
            }
            told << status + QLatin1Char(' ') + title;
        }
        return told;
    }

private slots:
    void initTestCase() {
        QVERIFY(_mpris.startBus());
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        _media = TestEnv::root() + QStringLiteral("/media");
        QVERIFY(QDir().mkpath(_media));
        using namespace MediaFixtures;
        QVERIFY(QFile::copy(sine(Tone{Format::wav, 4.0, 440}), media("short.wav")));
        QVERIFY(QFile::copy(sine(Tone{Format::wav, 30.0, 550}), media("long.wav")));
        // A real video of which only the first 4 KiB reached the disk.
        QFile clip(videoClip(VideoFormat::mp4, 2.0));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QFile cut(media("cut.mp4"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(clip.read(4096));
        cut.close();
        QFile noise(media("noise.mp3"));
        QVERIFY(noise.open(QIODevice::WriteOnly));
        QRandomGenerator random(52);
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        noise.write(bytes);
        noise.close();
        QVERIFY(QFile::copy(videoClip(VideoFormat::mp4, 4.0), media("only.mp4")));
        // No sound device here: the stored output driver is mpv's null one.
        SettingsStore().setValue(QStringLiteral("audioDriver"), QStringLiteral("null"));
    }
    void init() {
        SettingsStore store;
        store.remove(QStringLiteral("playerStopped"));
        store.remove(QStringLiteral("lastPath"));
        // A new library each time: the queue is the files given.
        const QString db = TestEnv::documentsDir() + QStringLiteral("/marrowleaf/sonavell/sonavell.sqlite");
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(db + QLatin1String(suffix));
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

    // [short, cut video, noise, long]: the short file's end passes over the
    // two bad ones to the long one; then, from the short file again, Next
    // reaches each bad one (a toast names it, the play button and the
    // media controls say it does not play) and goes on from it.
    void badFilesBetweenGoodOnes() {
        QVERIFY(startPlayer({"short.wav", "cut.mp4", "noise.mp3", "long.wav"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 15000);
        QCOMPARE(title(), QStringLiteral("short.wav"));
        QVERIFY(_mpris.watchChanges());
        parkPointer();
        const QImage pauseIcon = playButton();

        // The natural advance.
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("long.wav"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 5000);
        QCOMPARE(lastPath(), media("long.wav"));
        QStringList told = toldSoFar(QStringLiteral("Playing"), QStringLiteral("short.wav"));
        QVERIFY2(!told.contains(QStringLiteral("Playing noise.mp3")) && !told.contains(QStringLiteral("Playing cut.mp4")),
                 qPrintable(told.join(QLatin1String(", "))));

        // Next from the short file onto each bad one.
        QVERIFY(doubleClickRow(0));
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("short.wav"), 10000);
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        _mpris.changes.clear();
        for (const QString& bad : {QStringLiteral("cut.mp4"), QStringLiteral("noise.mp3")}) {
            QVERIFY(clickButton(nextX));
            parkPointer();
            // The play icon, not the pause icon, from the moment it failed.
            QVERIFY2(QTest::qWaitFor([&] { return differingPixels(playButton(), pauseIcon) > 40; }, 4000),
                     qPrintable(bad + QStringLiteral(": still the pause icon")));
            QElapsedTimer since;
            since.start();
            // The toast shows for 2.6 s: a moment after the failure (the
            // screens have settled) it is there, a moment after its time
            // it is gone, and nothing else in the band has changed.
            QTest::qWait(700);
            const QImage withToast = toastBand();
            QTest::qWait(int(std::max<qint64>(0, 3500 - since.elapsed())));
            const QImage afterToast = toastBand();
            QVERIFY2(differingPixels(withToast, afterToast) > 300, qPrintable(bad + QStringLiteral(": no toast")));
            QVERIFY(differingPixels(playButton(), pauseIcon) > 40);
            QVERIFY(status() != QStringLiteral("Playing"));
            // An audio entry is remembered as the current one (a video
            // never is).
            if (bad.endsWith(QLatin1String(".mp3"))) {
                QCOMPARE(lastPath(), media(bad));
                QCOMPARE(title(), bad);
            }
        }
        QVERIFY(clickButton(nextX));
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("long.wav"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 5000);
        told = toldSoFar(QStringLiteral("Playing"), QStringLiteral("short.wav"));
        QVERIFY2(!told.contains(QStringLiteral("Playing noise.mp3")) && !told.contains(QStringLiteral("Playing cut.mp4")),
                 qPrintable(told.join(QLatin1String(", "))));
    }

    // A video as the only entry plays out; the content area then leaves the
    // last frame, and Play plays the video again: two pictures of the
    // content area a second apart differ.
    void aVideoAsTheOnlyEntryPlaysAgain() {
        QVERIFY(startPlayer({"only.mp4"}));
        parkPointer();
        // Each look takes a screenshot: waited for by the clock, not by
        // the number of looks.
        const auto shows = [&](bool picture, int ms) {
            return QTest::qWaitFor(
                [&] {
                    const int n = colourfulPixels(contentArea());
                    // A frame of the pattern is about 36000 of them; the
                    // library's accents about a hundred.
                    return picture ? n > 5000 : n < 1000;
                },
                ms);
        };
        QVERIFY2(shows(true, 15000), "the video never showed");
        // 4 s of video: then no picture is left standing.
        QVERIFY2(shows(false, 10000), "the last frame stayed");
        QTest::qWait(1000);
        QVERIFY(colourfulPixels(contentArea()) < 1000);

        QVERIFY(clickButton(playX));
        parkPointer();
        QVERIFY2(shows(true, 10000), "Play did not show the video again");
        const QImage first = contentArea();
        QTest::qWait(1000);
        const QImage second = contentArea();
        QVERIFY(colourfulPixels(second) > 5000);
        QVERIFY2(differingPixels(first, second) > 100, qPrintable(QString::number(differingPixels(first, second))));
    }
};

QTEST_MAIN(TestPlaybackRecoveryE2e)
#include "test_playback_recovery_e2e.moc"
