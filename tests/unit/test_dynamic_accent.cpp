// The dynamic accent: covers generated here reduced to presets, and the
// service's listeners, generations and drops.

#include "library/database.h"
#include "desktop/dynamic_accent_service.h"
#include "library/library_service.h"
#include "state/app_state.h"
#include "utils/palette_extractor.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "test_env.h"

using Sonavell::AccentColors;
// Lets std::optional<AccentColors> be held in a QTest data column, as coversReduceToPresets_data
// does.
Q_DECLARE_METATYPE(std::optional<AccentColors>)

namespace {

// Encodes the image as PNG bytes in memory, the form the fake artworkBytes source hands to the
// service.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Format_RGB32 makes every pixel opaque.
QImage solid(QRgb colour, int w = 200, int h = 200) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Fills area with patch over a solid field. Varying the patch's share of the pixels is what the
// reduction rows test.
QImage withPatch(QRgb field, QRgb patch, QRect area, int w = 200, int h = 200) {
    QImage image = solid(field, w, h);
    QPainter p(&image);
    p.fillRect(area, QColor::fromRgb(patch));
    return image;
}

// Gives the colour of a preset, so a preset can be fed back into closestAccent.
QColor preset(AccentColors a) {
    return Sonavell::Enums::accentColor(a);
}

// A field of dull brown: hue 30, saturation 0.2, value 0.35.
constexpr QRgb dullField = 0xFF59504A;
constexpr QRgb blue = 0xFF5393FF;

} // namespace

// Apart from coversComeFromTheLibrary, each test wires the service to callbacks reading the fields
// below, and waits on refreshFinished to know that a background computation has ended.
class TestDynamicAccent : public QObject {
    Q_OBJECT

    // What the fake audio engine and library say.
    QString _path;
    // Returned by the editReload source. While it is true, changes start no refresh.
    bool _editReload = false;
    QHash<QString, QByteArray> _covers;
    // The revision reported in each path's artwork key. A path missing here reports 0 through
    // value().
    QHash<QString, quint64> _revisions;
    // Counts artworkBytes calls, showing that no cover is read while the dynamic accent is off.
    int _bytesReads = 0;

    DynamicAccentService::Sources _sources() {
        DynamicAccentService::Sources s;
        s.currentPath = [this] { return _path; };
        s.editReload = [this] { return _editReload; };
        // A path with no cover yields no key, which the tests expect to end at white.
        s.artwork = [this](const QString& p) -> std::optional<DynamicAccentService::ArtworkKey> {
            if (!_covers.contains(p))
                return std::nullopt;
            return DynamicAccentService::ArtworkKey{p, _revisions.value(p)};
        };
        s.artworkBytes = [this](const QString& p) -> QCoro::Task<QByteArray> {
            ++_bytesReads;
            co_return _covers.value(p);
        };
        return s;
    }

private slots:
    // The fields belong to the test object shared by every test, so they are reset before each
    // one.
    void init() {
        _path.clear();
        _editReload = false;
        _covers.clear();
        _revisions.clear();
        _bytesReads = 0;
    }

    void coversReduceToPresets_data() {
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<std::optional<AccentColors>>("expected");
        QTest::newRow("solid red") << png(solid(0xFFFF0000)) << std::optional(AccentColors::red);
        // Grey and very dark covers reduce to white rather than to a tinted preset.
        QTest::newRow("grey") << png(solid(0xFF808080)) << std::optional(AccentColors::white);
        QTest::newRow("near black") << png(solid(0xFF141414)) << std::optional(AccentColors::white);
        // The 60x80 patch covers 4800 of 40000 pixels, 12%, enough to outweigh the dull field.
        QTest::newRow("small blue patch on a dull field")
            << png(withPatch(dullField, blue, QRect(20, 20, 60, 80))) << std::optional(AccentColors::blue);
        // Too small to outweigh the field: the field's own colour wins.
        QTest::newRow("tiny blue patch")
            << png(withPatch(dullField, blue, QRect(20, 20, 8, 8))) << std::optional(AccentColors::beige);
        // A non-square 1800x300 cover, half of it the patch colour and half near black, still
        // reduces to purple.
        QTest::newRow("wide cover") << png(withPatch(0xFF202020, 0xFFB54DFF, QRect(0, 0, 900, 300), 1800,
                                                     300))
                                    << std::optional(AccentColors::purple);
        // Bytes that do not decode, and empty bytes, give no accent at all, which differs from a
        // colourless cover giving white.
        QTest::newRow("not an image") << QByteArray("GIF89a not really") << std::optional<AccentColors>();
        QTest::newRow("empty") << QByteArray() << std::optional<AccentColors>();
        // Each preset's own colour, as a solid cover, must map back to that preset.
        for (const auto& p : Sonavell::Enums::accentPresets)
            QTest::newRow(p.label) << png(solid(p.color)) << std::optional(p.value);
    }
    void coversReduceToPresets() {
        QFETCH(QByteArray, cover);
        QFETCH(std::optional<AccentColors>, expected);
        const std::optional<AccentColors> got = DynamicAccentService::computeArtworkAccent(cover);
        // Presence is compared first, then labels, so a failure prints readable names.
        QCOMPARE(got.has_value(), expected.has_value());
        if (got)
            QCOMPARE(Sonavell::Enums::accentLabel(*got), Sonavell::Enums::accentLabel(*expected));
    }

    void closestAccent_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<AccentColors>("expected");
        QTest::newRow("pure red") << QColor(255, 0, 0) << AccentColors::red;
        // Pure blue lands on indigo, not blue: the nearest preset decides, not the colour's name.
        QTest::newRow("pure blue") << QColor(0, 0, 255) << AccentColors::indigo;
        // Below this saturation a colour maps to white whatever its hue.
        QTest::newRow("saturation just below 0.15")
            << QColor::fromHsvF(0.0, 0.14, 0.9) << AccentColors::white;
        // Below this value a fully saturated colour still maps to white.
        QTest::newRow("value just below 0.12") << QColor::fromHsvF(0.6, 1.0, 0.11) << AccentColors::white;
        // Hue wraps: 355 degrees is next to red, not across the circle.
        QTest::newRow("hue 355") << QColor::fromHsvF(355.0 / 360, 0.73, 0.97) << AccentColors::red;
        QTest::newRow("the white preset itself") << preset(AccentColors::white) << AccentColors::white;
    }
    void closestAccent() {
        QFETCH(QColor, colour);
        QFETCH(AccentColors, expected);
        QCOMPARE(Sonavell::Enums::accentLabel(DynamicAccentService::closestAccent(colour)),
                 Sonavell::Enums::accentLabel(expected));
    }

    void paletteCountsPopulations() {
        // 3/4 red and 1/4 green: two swatches with those populations, exact
        // colours, the dominant one the red.
        QImage image = withPatch(0xFFE03030, 0xFF30C040, QRect(0, 0, 20, 80), 80, 80);
        // extract reads raw bytes, so the image is converted to give four bytes per pixel in R, G,
        // B, A order.
        image = image.convertToFormat(QImage::Format_RGBA8888);
        const auto palette = PaletteExtractor::extract(image.constBits(), image.width(), image.height());
        QCOMPARE(palette.swatches.size(), size_t(2));
        // The 20x80 green strip leaves 60x80 = 4800 red pixels; green has 20x80 = 1600.
        QCOMPARE(palette.dominant, (PaletteExtractor::Swatch{0xE0, 0x30, 0x30, 60 * 80}));
        QCOMPARE(palette.swatches.at(1), (PaletteExtractor::Swatch{0x30, 0xC0, 0x40, 20 * 80}));
        QVERIFY(palette.vibrant.has_value());
        // Fully transparent pixels are not part of the picture.
        QImage clear(10, 10, QImage::Format_RGBA8888);
        clear.fill(Qt::transparent);
        QVERIFY(!PaletteExtractor::extract(clear.constBits(), 10, 10).dominant);
    }

    // Dynamic accent is on from the start, so each onAudioChanged with a new path starts a refresh
    // that ends with refreshFinished.
    void followsTheTrackWhileDynamic() {
        AppState state;
        state.setDynamicAccent();
        _covers.insert(QStringLiteral("/a"), png(solid(0xFFFF0000)));
        _covers.insert(QStringLiteral("/b"), png(solid(blue)));
        DynamicAccentService service(&state, _sources());
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);

        _path = QStringLiteral("/a");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(state.accentColor(), AccentColors::red);

        // The same path again: nothing to do.
        service.onAudioChanged();
        QTest::qWait(50);
        // generation counts the refreshes started; staying at 1 shows that the repeated path
        // started none.
        QCOMPARE(service.generation(), 1);

        // Quick switches: only the last one is applied.
        _path = QStringLiteral("/b");
        // Three refreshes start back to back, with generations 2, 3 and 4.
        service.onAudioChanged();
        _path = QStringLiteral("/a");
        service.onAudioChanged();
        _path = QStringLiteral("/b");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 4);
        int applied = 0;
        // Each signal carries the generation and whether it was applied. Among the last three,
        // only generation 4 may be applied.
        for (const auto& args : finished.mid(1)) {
            if (args.at(1).toBool()) {
                ++applied;
                QCOMPARE(args.at(0).toInt(), 4);
            }
        }
        QCOMPARE(applied, 1);
        QCOMPARE(state.accentColor(), AccentColors::blue);

        // No cover: white.
        _path = QStringLiteral("/none");
        // A path with no cover still runs a refresh, and it ends at white.
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 5);
        QCOMPARE(state.accentColor(), AccentColors::white);
    }

    void choosingAPresetDropsTheRunningResult() {
        AppState state;
        state.setDynamicAccent();
        // A 2000x2000 cover keeps the worker busy, so the manual preset below arrives first. The
        // result then comes back unapplied and teal stays.
        _covers.insert(QStringLiteral("/a"), png(solid(0xFFFF0000, 2000, 2000)));
        DynamicAccentService service(&state, _sources());
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);
        _path = QStringLiteral("/a");
        service.onAudioChanged();
        state.setAccentColor(AccentColors::teal); // while the worker runs
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(state.accentColor(), AccentColors::teal);
    }

    // setDynamicAccent is not called yet, so the accent starts off.
    void turningDynamicOnRefreshes() {
        AppState state;
        _covers.insert(QStringLiteral("/a"), png(solid(blue)));
        DynamicAccentService service(&state, _sources());
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);
        _path = QStringLiteral("/a");
        service.onAudioChanged(); // off: nothing computed
        QTest::qWait(50);
        QCOMPARE(service.generation(), 0);
        QCOMPARE(_bytesReads, 0);
        // Switching it on refreshes for the path already current, with no audio change needed.
        state.setDynamicAccent();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(state.accentColor(), AccentColors::blue);
    }

    void editReloadDefersToTheFirstChangeAfter() {
        AppState state;
        state.setDynamicAccent();
        _covers.insert(QStringLiteral("/a"), png(solid(0xFFFF0000)));
        DynamicAccentService service(&state, _sources());
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);
        _path = QStringLiteral("/a");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 1);

        // The tag rewrite: the cover changes while frozen; nothing happens.
        _editReload = true;
        _covers.insert(QStringLiteral("/a"), png(solid(blue)));
        // Outside the reload, this revision bump would make onLibraryChanged refresh, as
        // newCoverRevisionRefreshes shows.
        _revisions.insert(QStringLiteral("/a"), 1);
        service.onAudioChanged();
        service.onLibraryChanged();
        QTest::qWait(50);
        QCOMPARE(service.generation(), 1);

        // The first audio change after it recomputes, same path or not.
        _editReload = false;
        // The path is unchanged, yet this change recomputes because a reload happened in between.
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(state.accentColor(), AccentColors::blue);
        // Once that has run, a further change on the same path is again a no-op.
        service.onAudioChanged();
        QTest::qWait(50);
        QCOMPARE(service.generation(), 2);
    }

    void coversComeFromTheLibrary() {
        const QString file = TestEnv::root() + QStringLiteral("/accent.sqlite");
        {
            // This database object is gone when the block ends, before the second one opens the
            // same file, which then finds both rows.
            AppDatabase db(file);
            TrackTags tags;
            tags.artwork = png(solid(0xFFFF0000));
            db.insertTrack(QStringLiteral("/m/a.flac"), false, false, tags);
            // bare.flac is inserted without tags, so it has no artwork and should end at white.
            db.insertTrack(QStringLiteral("/m/bare.flac"), false, false);
        }
        AppDatabase db(file);
        LibraryService library(&db);
        QTRY_VERIFY_WITH_TIMEOUT(library.isLoaded(), 10000);
        AppState state;
        state.setDynamicAccent();
        // Only currentPath and editReload are given; attachLibrary supplies the artwork from the
        // real library.
        DynamicAccentService::Sources audio;
        audio.currentPath = [this] { return _path; };
        audio.editReload = [] { return false; };
        DynamicAccentService service(&state, audio);
        service.attachLibrary(&library);
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);

        _path = QStringLiteral("/m/a.flac");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(state.accentColor(), AccentColors::red);

        // A new cover written to the library reaches the accent through the
        // library's notification.
        bool written = false;
        // The write runs as a coroutine. written marks its end, so the test waits for the write
        // before counting refreshes.
        auto write = [&]() -> QCoro::Task<> {
            co_await library.setArtwork(QStringLiteral("/m/a.flac"), png(solid(blue)));
            written = true;
        };
        auto writing = write();
        QTRY_VERIFY(written);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(state.accentColor(), AccentColors::blue);

        _path = QStringLiteral("/m/bare.flac");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(state.accentColor(), AccentColors::white);
    }

    void newCoverRevisionRefreshes() {
        AppState state;
        state.setDynamicAccent();
        _covers.insert(QStringLiteral("/a"), png(solid(0xFFFF0000)));
        DynamicAccentService service(&state, _sources());
        QSignalSpy finished(&service, &DynamicAccentService::refreshFinished);
        _path = QStringLiteral("/a");
        service.onAudioChanged();
        QTRY_COMPARE(finished.size(), 1);

        service.onLibraryChanged(); // same revision: same picture
        QTest::qWait(50);
        QCOMPARE(service.generation(), 1);

        // Same bytes, new revision: counts as changed.
        _revisions.insert(QStringLiteral("/a"), 7);
        service.onLibraryChanged();
        QTRY_COMPARE(finished.size(), 2);

        // After dispose, neither a library change, nor a manual preset, nor turning dynamic back
        // on starts a refresh: generation stays at 2.
        service.dispose();
        _revisions.insert(QStringLiteral("/a"), 8);
        service.onLibraryChanged();
        state.setAccentColor(AccentColors::pink);
        state.setDynamicAccent();
        QTest::qWait(50);
        QCOMPARE(service.generation(), 2);
    }
};

QTEST_MAIN(TestDynamicAccent)
#include "test_dynamic_accent.moc"
