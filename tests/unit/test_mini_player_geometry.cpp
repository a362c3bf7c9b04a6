/*
 * Checks MiniPlayerGeometry::forMode, which turns a stored mini width and whether a video shows
 * into the window's size, its size limits and its aspect ratio. Each data row pairs a stored width
 * with the size it must give; forMode compares that size, then the limits and ratio fixed for the
 * mode.
 */
#include "modules/miniplayer/mini_player_geometry.h"

#include <QTest>

#include <limits>

// The mini window's size and constraints for a stored width in each mode.
class TestMiniPlayerGeometry : public QObject {
    Q_OBJECT

private slots:
    void forMode_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");

        QTest::newRow("audio 200 takes the minimum") << 200.0 << false << 260 << 64;
        QTest::newRow("audio 320 as stored") << 320.0 << false << 320 << 64;
        QTest::newRow("audio 1000 takes the maximum") << 1000.0 << false << 560 << 64;
        QTest::newRow("audio 2000 takes the maximum") << 2000.0 << false << 560 << 64;
        // 300.6 becomes 301: the width is rounded to a whole pixel, not cut.
        QTest::newRow("audio fractional width rounds") << 300.6 << false << 301 << 64;
        QTest::newRow("video 200 takes the minimum") << 200.0 << true << 280 << 158;
        QTest::newRow("video 320 keeps 16:9") << 320.0 << true << 320 << 180;
        // 9 x 1000 / 16 is 562.5: the window takes whole pixels.
        QTest::newRow("video 1000 rounds the height") << 1000.0 << true << 1000 << 563;
        QTest::newRow("video 2000 takes the maximum") << 2000.0 << true << 1280 << 720;
        // A NaN stored width still gives a usable size, the video minimum of 280 x 158.
        QTest::newRow("a damaged width counts as the smallest")
            << std::numeric_limits<double>::quiet_NaN() << true << 280 << 158;
    }
    void forMode() {
        QFETCH(double, stored);
        QFETCH(bool, video);
        QFETCH(int, width);
        QFETCH(int, height);
        const auto g = MiniPlayerGeometry::forMode(stored, video);
        QCOMPARE(g.width, width);
        QCOMPARE(g.height, height);
        // Video runs from 280 x 158 to 1280 x 720; 280 x 9 / 16 is 157.5, so the minimum is itself
        // a pixel's rounding off 16:9.
        if (video) {
            QCOMPARE(QSize(g.minimumWidth, g.minimumHeight), QSize(280, 158));
            QCOMPARE(QSize(g.maximumWidth, g.maximumHeight), QSize(1280, 720));
            // Compared as doubles with no tolerance, so the ratio must be exactly 16.0 / 9.0.
            QCOMPARE(g.aspectRatio, 16.0 / 9.0);
        } else {
            // Equal heights: the audio bar resizes only in width.
            QCOMPARE(QSize(g.minimumWidth, g.minimumHeight), QSize(260, 64));
            QCOMPARE(QSize(g.maximumWidth, g.maximumHeight), QSize(560, 64));
            QCOMPARE(g.aspectRatio, 0.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestMiniPlayerGeometry)
#include "test_mini_player_geometry.moc"
