#include "library/database.h"
#include "test_env.h"
#include "x_session.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

// A stretch of columns of a picture that holds something drawn.
struct InkRun {
    int first = -1;
    int last = -1;
};

// The runs of drawn columns across a strip of one row, left to right: a
// column is drawn where some pixel stands out from the row's background (the
// commonest colour of the strip), and runs less than `gap` columns apart are
// one. Faint marks (a resting drag handle) do not count.
std::vector<InkRun> inkRuns(const QImage& strip, int gap = 4) {
    std::vector<int> levels;
    for (int x = 0; x < strip.width(); ++x)
        for (int y = 0; y < strip.height(); ++y)
            levels.push_back(qGray(strip.pixel(x, y)));
    std::vector<int> count(256, 0);
    for (int l : levels)
        ++count[l];
    const int background = int(std::max_element(count.begin(), count.end()) - count.begin());
    std::vector<InkRun> runs;
    for (int x = 0; x < strip.width(); ++x) {
        bool drawn = false;
        for (int y = 0; y < strip.height() && !drawn; ++y)
            drawn = qGray(strip.pixel(x, y)) - background > 50;
        if (!drawn)
            continue;
        if (!runs.empty() && x - runs.back().last <= gap)
            runs.back().last = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

} // namespace

// Names written right to left in the real player beside their icons: the
// playlist panel, the queue and the ADD TO PLAYLIST dialog start them 8 px
// after the icon, where a left-to-right name starts.
class TestLabelAlignmentE2e : public QObject {
    Q_OBJECT
    XSession _x;
    QProcess _player;
    QString _window;

    XSession::Geometry geometry() const { return _x.geometry(_window).value_or(XSession::Geometry{}); }

    bool clickAt(int x, int y, int button = 1) {
        const auto g = geometry();
        return bool(_x.xdotool({"mousemove", QString::number(g.x + x), QString::number(g.y + y), "sleep", "0.3",
                                "click", QString::number(button), "sleep", "0.5"}));
    }
    // The pointer out of the way, on the empty content area.
    bool restPointer() {
        const auto g = geometry();
        return bool(
            _x.xdotool({"mousemove", QString::number(g.x + 300), QString::number(g.y + 120), "sleep", "0.3"}));
    }

    // Where the icon's drawing ends and the label's begins in the row whose
    // middle is at window y, between window x from and to; -1s when the
    // row does not show an icon and a label.
    QPair<int, int> iconAndLabel(int y, int from, int to) {
        const auto g = geometry();
        const QImage strip = _x.screenshot(g.x + from, g.y + y - 6, to - from, 12);
        const auto runs = inkRuns(strip);
        if (runs.size() < 2)
            return {-1, -1};
        return {from + runs[0].last, from + runs[1].first};
    }

private slots:
    void initTestCase() {
        QVERIFY2(_x.start(), "Xvfb and openbox must start");
        // A library on disk as a user's would be: one track and one
        // playlist with a left-to-right name, one of each right to left,
        // both tracks queued.
        const QString folder = TestEnv::documentsDir() + "/marrowleaf/sonavell";
        QVERIFY(QDir().mkpath(folder));
        {
            AppDatabase db(folder + "/sonavell.sqlite");
            db.open();
            const char* sql =
                "INSERT INTO tracks (path, title, artist) VALUES ('/m/a.mp3', 'Latin song', 'X'), "
                "('/m/b.mp3', 'أغنية عربية', 'Y');"
                "INSERT INTO playlists (name) VALUES ('Long'), ('قائمة التشغيل');"
                "INSERT INTO queue_entries (track_path, position) VALUES ('/m/a.mp3', 0), ('/m/b.mp3', 1);";
            QCOMPARE(sqlite3_exec(db.connection().handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        _player.setProcessEnvironment(_x.environment());
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"), {});
        QVERIFY(_player.waitForStarted(5000));
        _window = _x.waitForWindow("Sonavell").value_or(QString());
        QVERIFY(!_window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(geometry().width == 800, 5000);
        QVERIFY(restPointer());
        // The library's rows are in once the first playlist row shows.
        QTRY_VERIFY_WITH_TIMEOUT(iconAndLabel(448, 0, 178).first >= 0, 10000);
    }
    void cleanupTestCase() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(3000);
        }
        _x.stop();
    }

    // The rows of the first-run 800 x 600 window: the left-to-right row,
    // then the right-to-left one, and the columns the rows span.
    void rightToLeftNameStartsAfterItsIcon_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("latinY");
        QTest::addColumn<int>("arabicY");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("playlist panel") << "panel" << 448 << 477 << 0 << 178;
        QTest::newRow("queue, not playing") << "queue" << 105 << 126 << 540 << 798;
        QTest::newRow("add to playlist") << "dialog" << 314 << 343 << 224 << 576;
    }
    void rightToLeftNameStartsAfterItsIcon() {
        QFETCH(QString, where);
        QFETCH(int, latinY);
        QFETCH(int, arabicY);
        QFETCH(int, from);
        QFETCH(int, to);
        if (where == "dialog") {
            // The first table row's menu, its "Add to Playlist" entry.
            QVERIFY(clickAt(300, 322, 3));
            QVERIFY(clickAt(374, 354));
            // The dialog's title, away from the choices' hover.
            QVERIFY(_x.xdotool({"mousemove", QString::number(geometry().x + 400), QString::number(geometry().y + 232),
                                "sleep", "0.3"}));
            QTRY_VERIFY_WITH_TIMEOUT(iconAndLabel(latinY, from, to).first >= 0, 5000);
        }
        const auto latin = iconAndLabel(latinY, from, to);
        const auto arabic = iconAndLabel(arabicY, from, to);
        const QString seen = QStringLiteral("icon ends at %1, label starts at %2; left to right: %3, %4")
                                 .arg(arabic.first)
                                 .arg(arabic.second)
                                 .arg(latin.first)
                                 .arg(latin.second);
        QVERIFY2(latin.first >= 0 && arabic.first >= 0, qPrintable(seen));
        QCOMPARE(arabic.first, latin.first);
        // 8 px from the icon's box, whose drawing ends up to 3 px inside it
        // (the symbols keep a margin), to the label's box, whose first glyph
        // starts a pixel inside; just where the left-to-right name starts.
        const int gap = arabic.second - arabic.first - 1;
        QVERIFY2(gap >= 8 && gap <= 12, qPrintable(seen));
        QVERIFY2(std::abs(arabic.second - latin.second) <= 2, qPrintable(seen));
        if (where == "dialog")
            QVERIFY(_x.key({"Escape"}));
    }
};

QTEST_GUILESS_MAIN(TestLabelAlignmentE2e)
#include "test_label_alignment_e2e.moc"
