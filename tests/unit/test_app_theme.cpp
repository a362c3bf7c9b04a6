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
