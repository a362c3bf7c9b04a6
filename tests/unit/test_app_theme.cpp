#include "utils/kit.h"
#include "widgets/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

class TestAppTheme : public QObject {
    Q_OBJECT
private slots:
    // Only the alpha moves: red, green and blue come back exactly, whatever
    // colour model the colour was made in, and the alpha is clamped to 0..255.
    void alphaReplacesOnlyTheAlpha_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<int>("n");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("opaque to 80") << QColor::fromRgba(0xFF3D8BFF) << 80 << qRgba(0x3D, 0x8B, 0xFF, 80);
        QTest::newRow("translucent to opaque") << QColor::fromRgba(0x203D8BFF) << 255 << qRgba(0x3D, 0x8B, 0xFF, 255);
        QTest::newRow("to zero") << QColor::fromRgba(0xFFF85044) << 0 << qRgba(0xF8, 0x50, 0x44, 0);
        QTest::newRow("above 255 clamps") << QColor::fromRgba(0xFF112233) << 300 << qRgba(0x11, 0x22, 0x33, 255);
        QTest::newRow("below 0 clamps") << QColor::fromRgba(0xFF112233) << -4 << qRgba(0x11, 0x22, 0x33, 0);
        QTest::newRow("made as hsv") << QColor::fromHsv(0, 255, 255) << 140 << qRgba(0xFF, 0, 0, 140);
    }
    void alphaReplacesOnlyTheAlpha() {
        QFETCH(QColor, base);
        QFETCH(int, n);
        QFETCH(QRgb, expected);
        QCOMPARE(Kit::alpha(base, n).rgba(), expected);
    }

    void bundledFontsRegister() {
        QCOMPARE(AppTheme::baseFont(), QString("Inter"));
        QCOMPARE(AppTheme::monoFont(), QString("Space Mono"));
        QVERIFY(QFontDatabase::families().contains("Inter"));
        QVERIFY(QFontDatabase::families().contains("Space Mono"));
    }

    // Every icon the asset list declares, and the logo: each one is in the
    // compiled resources and draws something, so a misspelt or empty symbol
    // shows up here rather than as a blank button.
    void namedIconsAreBundled_data() {
        QTest::addColumn<QString>("asset");
        const QStringList icons = QStringLiteral(SONAVELL_ICON_RESOURCES).split(',', Qt::SkipEmptyParts);
        QVERIFY(!icons.isEmpty());
        for (const QString& icon : icons)
            QTest::newRow(qPrintable(icon)) << icon;
        QTest::newRow("logo") << QString(":/assets/images/logo.svg");
    }
    void namedIconsAreBundled() {
        QFETCH(QString, asset);
        QVERIFY(QFile::exists(asset));
        QSvgRenderer svg(asset);
        QVERIFY(svg.isValid());
        QVERIFY(!svg.defaultSize().isEmpty());
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(inked > 0, "the SVG draws nothing");
    }
};

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
