#include "widgets/ui/kit_icon.h"
#include "widgets/ui/kit_icon_cache.h"
#include "widgets/ui/kit_shadow.h"
#include "widgets/ui/kit_spinner.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
const QString twoColours = QStringLiteral(SONAVELL_TEST_DATA "/two_colour.svg");

int warnings = 0;
QtMessageHandler previousHandler = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("KitIcon:")))
        ++warnings;
    previousHandler(type, context, message);
}
} // namespace

// The icon cache, the icon, spinner and shadow items: what is parsed, drawn
// and kept, and what the pictures look like.
class TestKitPictures : public QObject {
    Q_OBJECT

    QQmlEngine _engine;

    // A window showing the QML scene; waits until it has been drawn once.
    std::unique_ptr<QQuickWindow> show(const QByteArray& qml) {
        QQmlComponent component(&_engine);
        component.setData("import QtQuick\nimport Sonavell\n" + qml, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        if (!root) {
            qWarning() << component.errorString();
            return {};
        }
        auto window = std::make_unique<QQuickWindow>();
        window->resize(400, 300);
        root->setParentItem(window->contentItem());
        root->setParent(window.get());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return {};
        QTest::qWait(50);
        return window;
    }

private slots:
    void initTestCase() { _engine.addImportPath(QStringLiteral("qrc:/")); }
    void init() { KitIconCache::instance().clear(); }
    void cleanupTestCase() { KitIconCache::instance().setBudgets(4 << 20, 8 << 20); }

    void sourcesResolve_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("path");
        QTest::newRow("asset path") << "assets/icons/ui/close.svg" << ":/assets/icons/ui/close.svg";
        QTest::newRow("qrc url") << "qrc:/assets/icons/ui/close.svg" << ":/assets/icons/ui/close.svg";
        QTest::newRow("resource path") << ":/assets/icons/ui/close.svg" << ":/assets/icons/ui/close.svg";
        QTest::newRow("file url") << "file:///tmp/a%20b.svg" << "/tmp/a b.svg";
        QTest::newRow("absolute path") << "/tmp/x.svg" << "/tmp/x.svg";
    }
    void sourcesResolve() {
        QFETCH(QString, source);
        QFETCH(QString, path);
        QCOMPARE(KitIconCache::filePath(source), path);
    }

    // Red and half-transparent blue come out wholly in the tint, with their
    // coverage kept, and the whole viewBox (whose origin is not 0,0) fills
    // the square.
    void tintReplacesTheColours_data() {
        QTest::addColumn<int>("pixels");
        QTest::newRow("20 px") << 20;
        QTest::newRow("36 px") << 36;
    }
    void tintReplacesTheColours() {
        QFETCH(int, pixels);
        const QRgb tint = qRgb(0x3D, 0x8B, 0xFF);
        const QImage image = KitIconCache::instance().raster(twoColours, pixels, tint);
        QCOMPARE(image.size(), QSize(pixels, pixels));
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x) {
                const QRgb pixel = qUnpremultiply(image.pixel(x, y));
                const int alpha = qAlpha(pixel);
                const bool left = x < pixels / 2;
                if (left)
                    QCOMPARE(alpha, 255);
                else
                    QVERIFY2(qAbs(alpha - 128) <= 1, qPrintable(QString::number(alpha)));
                QVERIFY2(qAbs(qRed(pixel) - qRed(tint)) <= 2 && qAbs(qGreen(pixel) - qGreen(tint)) <= 2 &&
                             qAbs(qBlue(pixel) - qBlue(tint)) <= 2,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
    }

    // One parse per file, one coverage per pixel size, one raster per colour;
    // the alpha of a colour is not part of the picture.
    void eachPictureIsMadeOnce() {
        auto& cache = KitIconCache::instance();
        const QImage first = cache.raster(twoColours, 24, qRgb(10, 20, 30));
        QCOMPARE(cache.raster(twoColours, 24, qRgba(10, 20, 30, 80)).cacheKey(), first.cacheKey());
        QCOMPARE(cache.rasterCount(), 1);
        cache.raster(twoColours, 24, qRgb(200, 20, 30));
        QCOMPARE(cache.rasterCount(), 2);
        QCOMPARE(cache.maskCount(), 1);
        cache.raster(twoColours, 48, qRgb(200, 20, 30));
        QCOMPARE(cache.maskCount(), 2);
        QCOMPARE(cache.parseCount(), 1);
    }

    // The rasters are bounded: past the budget the oldest go and are made
    // again when asked for.
    void rastersAreBounded() {
        auto& cache = KitIconCache::instance();
        cache.setBudgets(4 << 20, 3 * 24 * 24 * 4);
        for (int i = 0; i < 6; ++i)
            cache.raster(twoColours, 24, qRgb(i, 0, 0));
        QCOMPARE(cache.rasterCount(), 6);
        cache.raster(twoColours, 24, qRgb(5, 0, 0));
        QCOMPARE(cache.rasterCount(), 6);
        cache.raster(twoColours, 24, qRgb(0, 0, 0));
        QCOMPARE(cache.rasterCount(), 7);
        QCOMPARE(cache.maskCount(), 1);
        cache.setBudgets(4 << 20, 8 << 20);
    }

    void missingAssetWarnsOnce() {
        warnings = 0;
        previousHandler = qInstallMessageHandler(countWarnings);
        auto& cache = KitIconCache::instance();
        for (int i = 0; i < 3; ++i)
            QVERIFY(cache.raster(QStringLiteral("assets/icons/ui/no_such_icon.svg"), 16 + i, qRgb(1, 2, 3)).isNull());
        qInstallMessageHandler(previousHandler);
        QCOMPARE(warnings, 1);
        QCOMPARE(cache.parseCount(), 0);
    }

    void twoHundredIconsShareOneRaster() {
        auto window = show("Flow { width: 400; Repeater { model: 200; "
                           "KitIcon { source: 'assets/icons/ui/close.svg'; size: 14; color: '#3d8bff' } } }");
        QVERIFY(window);
        auto& cache = KitIconCache::instance();
        QCOMPARE(cache.rasterCount(), 1);
        QCOMPARE(cache.maskCount(), 1);
        QCOMPARE(cache.parseCount(), 1);
        QList<KitIcon*> icons;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (auto* icon = qobject_cast<KitIcon*>(item))
                icons.append(icon);
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        collect(window->contentItem());
        QCOMPARE(icons.size(), 200);
        for (KitIcon* icon : icons)
            QCOMPARE(icon->raster().size(), QSize(14, 14) * window->effectiveDevicePixelRatio());
    }

    // The item asks for a new picture only when red, green or blue change.
    void iconAlphaNeedsNoRaster() {
        auto window = show("KitIcon { objectName: 'icon'; source: 'assets/icons/ui/close.svg'; size: 18; "
                           "color: '#ff3d8bff' }");
        QVERIFY(window);
        auto* icon = window->findChild<KitIcon*>("icon");
        QVERIFY(icon);
        const qint64 before = icon->raster().cacheKey();
        icon->setColor(QColor::fromRgba(0x503D8BFF));
        icon->ensurePolished();
        QCOMPARE(icon->raster().cacheKey(), before);
        icon->setColor(QColor::fromRgba(0xFFF85044));
        icon->ensurePolished();
        QVERIFY(icon->raster().cacheKey() != before);
        QCOMPARE(KitIconCache::instance().rasterCount(), 2);
    }

    void spinnerTurnsOnlyWhileShown() {
        auto window = show("Item { objectName: 'holder'; KitSpinner { objectName: 'spinner'; size: 15 } }");
        QVERIFY(window);
        auto* spinner = window->findChild<KitSpinner*>("spinner");
        auto* holder = window->findChild<QQuickItem*>("holder");
        QVERIFY(spinner && holder);
        QVERIFY(spinner->turning());
        // The animator turns the node on the render side: frames differ
        // (on a busy machine the next frames may be a while coming).
        const QImage first = window->grabWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->grabWindow() != first, 3000);
        holder->setVisible(false);
        QVERIFY(!spinner->turning());
        holder->setVisible(true);
        QVERIFY(spinner->turning());
        spinner->setVisible(false);
        QVERIFY(!spinner->turning());
    }

    // One nine-patch per parameter set, whatever the box size; the picture is
    // dark inside the box and fades to nothing at its outer edge.
    void shadowPatchPerParameterSet() {
        const int before = KitShadow::patchCount();
        auto window = show("Item { "
                           "KitShadow { width: 100; height: 60; color: Qt.rgba(0, 0, 0, 0.54); blur: 24 } "
                           "KitShadow { width: 300; height: 200; color: Qt.rgba(0, 0, 0, 0.54); blur: 24 } "
                           "KitShadow { width: 300; height: 200; color: Qt.rgba(0, 0, 0, 0.54); blur: 12 } }");
        QVERIFY(window);
        QCOMPARE(KitShadow::patchCount() - before, 2);
        const QImage patch = KitShadow::patch(QColor(0, 0, 0, 138), 24, 0, 0, 1);
        QCOMPARE(KitShadow::patchCount() - before, 2);
        const int side = patch.width();
        QCOMPARE(patch.height(), side);
        QCOMPARE(side, 4 * int(KitShadow::reach(24)) + 1);
        // The centre stands for the inside of the box: the colour's own alpha.
        QVERIFY(qAbs(qAlpha(patch.pixel(side / 2, side / 2)) - 138) <= 2);
        QVERIFY(qAlpha(patch.pixel(0, 0)) <= 2);
        QVERIFY(qAlpha(patch.pixel(0, side / 2)) < qAlpha(patch.pixel(side / 4, side / 2)));
        QCOMPARE(qAlpha(patch.pixel(side / 2, 0)), qAlpha(patch.pixel(0, side / 2)));
    }
};

QTEST_MAIN(TestKitPictures)
#include "test_kit_pictures.moc"
