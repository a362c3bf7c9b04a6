#include "media_fixtures.h"
#include "test_env.h"
#include "x_session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// The real player's "Load subtitle file" button: its file dialog opens in
// the playing video's folder, wherever the program was started from, so
// the subtitle beside the video is picked by its bare name.
class TestSubtitleFileE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;
    QString _window;

    XSession::Geometry geometry() const { return _x.geometry(_window).value_or(XSession::Geometry{}); }

    // White pixels in the picture area above the control bar (the clip
    // has none of its own).
    int whiteInPicture() const {
        const auto g = geometry();
        const QImage shown = _x.screenshot(g.x, g.y + 30, 520, 214);
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                n += qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220 ? 1 : 0;
            }
        return n;
    }

private slots:
    void initTestCase() { QVERIFY2(_x.start(), "Xvfb and openbox must start"); }
    void cleanupTestCase() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(3000);
        }
        _x.stop();
    }

    void dialogOpensInTheVideosFolder() {
        const QString videos = TestEnv::root() + QStringLiteral("/videos");
        const QString started = TestEnv::root() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(videos) && QDir().mkpath(started));
        const QString clip = MediaFixtures::quadrantClip(30, videos, QStringLiteral("film.mkv"));
        QVERIFY(!clip.isEmpty());
        QFile cue(videos + QStringLiteral("/picked.srt"));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("1\n00:00:00,000 --> 00:01:00,000\nPicked line\n\n");
        cue.close();

        _player.setProcessEnvironment(_x.environment());
        _player.setWorkingDirectory(started);
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {clip});
        QVERIFY(_player.waitForStarted(5000));
        _window = _x.waitForWindow("Sonavell").value_or(QString());
        QVERIFY(!_window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        // The video plays without a subtitle of its own.
        QTest::qWait(1500);
        QCOMPARE(whiteInPicture(), 0);

        // The control bar's subtitle file button, then the file's bare name.
        const auto g = geometry();
        QVERIFY(_x.click(g.x + 587, g.y + 572));
        QVERIFY(_x.waitForWindow("Open", 10000));
        QTest::qWait(300);
        QVERIFY(_x.type(QStringLiteral("picked.srt")));
        QVERIFY(_x.key({"Return"}));
        // A name the dialog's folder lacks keeps it open over a warning.
        const auto dialogOpen = [this] {
            const auto found = _x.xdotool({"search", "--onlyvisible", "--name", "^Open$"});
            return found && !found->trimmed().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!dialogOpen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(whiteInPicture() > 100, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSubtitleFileE2e)
#include "test_subtitle_file_e2e.moc"
