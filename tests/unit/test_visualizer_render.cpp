#include "await_task.h"
#include "fake_audio_player.h"
#include "playback/audio_service.h"
#include "player/audio_feeds.h"
#include "state/persistence_service.h"
#include "widgets/ui/spectrum/spectrum_analyzer_item.h"
#include "widgets/ui/spectrum/stereo_meter_item.h"
#include "widgets/ui/spectrum/stereo_scope_item.h"
#include "widgets/ui/waveform/waveform_painter_item.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using Sonavell::SpectrumType;

namespace {

// A window with one QML scene over a test engine of our own.
struct Scene {
    AudioService audio;
    QQuickView view;
    explicit Scene(const QByteArray& qml, QSize size) {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setColor(Qt::black);
        QQmlComponent c(view.engine());
        c.setData(qml, QUrl());
        QObject* created = c.beginCreate(view.rootContext());
        if (!created)
            qWarning() << c.errors();
        // Inject the engine before the items complete.
        if (auto* root = qobject_cast<QQuickItem*>(created))
            for (auto* v : root->findChildren<VisualizerItem*>())
                v->setAudioService(&audio);
        c.completeCreate();
        view.setContent(QUrl(), &c, created);
        view.show();
    }
    template <class T> T* find(const char* name) { return view.rootObject()->findChild<T*>(name); }
    QImage grab() { return view.grabWindow(); }
};

// A pixel that a look must produce: its colour on the black window, within
// a tolerance per channel (anti-aliased edges and gradients).
struct Probe {
    QPoint at;
    QColor colour;
    int tolerance;
};
using Probes = QList<Probe>;

const QColor black(0, 0, 0);

// Bands all zero but for [from, to) at value v.
QVector<float> bands(std::initializer_list<std::tuple<int, int, float>> ranges) {
    QVector<float> f(128, 0.0f);
    for (const auto& [from, to, v] : ranges)
        for (int i = from; i < to; ++i)
            f[i] = v;
    return f;
}

// Probes that the image does not match, as text; empty when all match.
QString mismatches(const QImage& img, const Probes& probes) {
    QStringList out;
    for (const Probe& p : probes) {
        const QColor c = img.pixelColor(p.at);
        if (std::abs(c.red() - p.colour.red()) > p.tolerance || std::abs(c.green() - p.colour.green()) > p.tolerance
            || std::abs(c.blue() - p.colour.blue()) > p.tolerance)
            out << QStringLiteral("(%1,%2) is %3, wants %4")
                       .arg(p.at.x())
                       .arg(p.at.y())
                       .arg(c.name(), p.colour.name());
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

Q_DECLARE_METATYPE(Probes)

class TestVisualizerRender : public QObject {
    Q_OBJECT
private slots:
    void init() { QSettings().clear(); }

    // Only band 32 lit at 1280 x 100: only pixel columns 321..328 show it.
    void singleBandColumns() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { SpectrumAnalyzer { objectName: "a"; anchors.fill: parent; type: Enums.bars
                                      color: "#ffffff" } })",
                {1280, 100});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* a = s.find<SpectrumAnalyzerItem>("a");
        QVERIFY(a && a->holdsFeeds());
        QVector<float> frame(128, 0.0f);
        frame[32] = 1.0f;
        emit s.audio.spectrumFrame(SpectrumFrame{frame});
        QTRY_COMPARE(a->state().bars()[32], 1.0);
        QTRY_VERIFY(!a->ticking());
        const QImage img = s.grab();
        for (int x = 300; x < 350; ++x) {
            const bool lit = qRed(img.pixel(x, 50)) > 128;
            QVERIFY2(lit == (x >= 321 && x <= 328), qPrintable(QString::number(x)));
        }
    }

    // DAW look: green at the bottom, red at the top.
    void dawColours() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { SpectrumAnalyzer { objectName: "a"; anchors.fill: parent; type: Enums.bars; dawMode: true } })",
                {1280, 100});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* a = s.find<SpectrumAnalyzerItem>("a");
        emit s.audio.spectrumFrame(SpectrumFrame{QVector<float>(128, 1.0f)});
        QTRY_COMPARE(a->state().bars()[0], 1.0);
        QTest::qWait(100);
        const QImage img = s.grab();
        const QColor bottom = img.pixelColor(325, 98), top = img.pixelColor(325, 1);
        QVERIFY2(bottom.green() > 180 && bottom.red() < 40, qPrintable(bottom.name()));
        QVERIFY2(top.red() > 220 && top.green() < 90, qPrintable(top.name()));
    }

    // The looks other than plain bars at 1280 x 100 in pure red (slot 10 px,
    // bar i from x 10i + 1, 8 px wide) on black: where each must put colour
    // and where it must leave the window black.
    void looks_data() {
        QTest::addColumn<SpectrumType>("type");
        QTest::addColumn<bool>("daw");
        QTest::addColumn<QVector<float>>("spectrum");
        QTest::addColumn<QVector<float>>("pcm");
        QTest::addColumn<Probes>("probes");
        const QVector<float> none;
        const QVector<float> half = bands({{0, 128, 0.5f}});

        // Bar 32 at 0.5: the bar in alpha 200 from y 50 down, its 2 px cap
        // at y 50..52 blended 45 % towards white.
        QTest::newRow("peakHold") << SpectrumType::peakHold << false << bands({{32, 33, 0.5f}}) << none
                                  << Probes{{{325, 51}, QColor(255, 115, 115), 24},
                                            {{325, 75}, QColor(200, 0, 0), 16},
                                            {{325, 40}, black, 12},
                                            {{335, 75}, black, 12}};
        // DAW: the cap of a 0.9 peak is red by the value steps, while the bar
        // under it is green (alpha 200) near the bottom.
        QTest::newRow("peakHold DAW") << SpectrumType::peakHold << true << bands({{32, 33, 0.9f}}) << none
                                      << Probes{{{325, 11}, QColor(0xF4, 0x43, 0x36), 24},
                                                {{325, 90}, QColor(0, 157, 65), 16},
                                                {{325, 5}, black, 12}};
        // A disc of radius 4 centred at (325, 100 - 0.5 * 100 * 0.9): a dot,
        // not a bar standing on the bottom edge.
        QTest::newRow("dots") << SpectrumType::dots << false << bands({{32, 33, 0.5f}}) << none
                              << Probes{{{325, 55}, QColor(255, 0, 0), 24},
                                        {{325, 53}, QColor(255, 0, 0), 24},
                                        {{325, 48}, black, 12},
                                        {{325, 62}, black, 12},
                                        {{325, 90}, black, 12},
                                        {{345, 55}, black, 12}};
        // A flat curve at y 55; below it the fill fades from full alpha at the
        // top of the area to alpha 20 at the bottom, edge to edge; nothing
        // above.
        QTest::newRow("filledWave") << SpectrumType::filledWave << false << half << none
                                    << Probes{{{640, 30}, black, 12},
                                              {{640, 55}, QColor(255, 0, 0), 40},
                                              {{640, 75}, QColor(78, 0, 0), 16},
                                              {{640, 97}, QColor(26, 0, 0), 10},
                                              {{2, 90}, QColor(42, 0, 0), 12},
                                              {{1277, 90}, QColor(42, 0, 0), 12}};
        // A flat curve at y 57.5: the crisp stroke halfway to white, a faint
        // red halo a few pixels off, no fill below and nothing far away.
        QTest::newRow("glowCurve") << SpectrumType::glowCurve << false << half << none
                                   << Probes{{{640, 57}, QColor(255, 128, 128), 24},
                                             {{640, 51}, QColor(40, 0, 0), 32},
                                             {{640, 64}, QColor(40, 0, 0), 32},
                                             {{640, 15}, black, 8},
                                             {{640, 95}, black, 8}};
        // Left 0.2, right 0: mono 0.1, times 3.5 above the centre line, so
        // y 32.5 across the full width (no rising crossing: from frame 0).
        QVector<float> leftOnly(2 * 512, 0.0f);
        for (int f = 0; f < 512; ++f)
            leftOnly[2 * f] = 0.2f;
        QTest::newRow("oscilloscope") << SpectrumType::oscilloscope << false << none << leftOnly
                                      << Probes{{{640, 32}, QColor(255, 0, 0), 24},
                                                {{20, 32}, QColor(255, 0, 0), 24},
                                                {{1260, 32}, QColor(255, 0, 0), 24},
                                                {{640, 50}, black, 12},
                                                {{640, 67}, black, 12},
                                                {{640, 15}, black, 12}};
        // Once the history holds only the repeated frame, the same cells fill
        // the full height, alpha by value; zero cells stay black.
        QTest::newRow("waterfall") << SpectrumType::waterfall << false << bands({{0, 64, 0.5f}}) << none
                                   << Probes{{{320, 2}, QColor(128, 0, 0), 10},
                                             {{320, 97}, QColor(128, 0, 0), 10},
                                             {{960, 50}, black, 8}};
        // DAW cells take the level colour of their value: green below 0.6,
        // yellow below 0.85, red above, each at alpha v * 255.
        QTest::newRow("waterfall DAW")
            << SpectrumType::waterfall << true << bands({{0, 43, 0.3f}, {43, 86, 0.7f}, {86, 128, 1.0f}}) << none
            << Probes{{{200, 2}, QColor(0, 60, 25), 10},      {{200, 97}, QColor(0, 60, 25), 10},
                      {{640, 2}, QColor(179, 150, 0), 10},    {{640, 97}, QColor(179, 150, 0), 10},
                      {{1100, 2}, QColor(0xF4, 0x43, 0x36), 10}, {{1100, 97}, QColor(0xF4, 0x43, 0x36), 10}};
    }
    void looks() {
        QFETCH(SpectrumType, type);
        QFETCH(bool, daw);
        QFETCH(QVector<float>, spectrum);
        QFETCH(QVector<float>, pcm);
        QFETCH(Probes, probes);
        Scene s(R"(import QtQuick; import Sonavell
            Item { SpectrumAnalyzer { objectName: "a"; anchors.fill: parent; color: "#ff0000" } })",
                {1280, 100});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* a = s.find<SpectrumAnalyzerItem>("a");
        QVERIFY(a && a->holdsFeeds());
        a->setType(type);
        a->setDawMode(daw);
        if (!spectrum.isEmpty())
            emit s.audio.spectrumFrame(SpectrumFrame{spectrum});
        if (!pcm.isEmpty())
            emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, pcm});
        // The waterfall needs its 80 rows to fill with the repeated frame.
        QString wrong;
        QTRY_VERIFY2_WITH_TIMEOUT((wrong = mismatches(s.grab(), probes)).isEmpty(), qPrintable(wrong), 15000);
    }

    // Sharp zig-zags on the oscilloscope at the info bar's scale (about one
    // pixel per frame): in every device-pixel column the trace passes
    // through, the pixels between its lowest and highest point there are
    // lit, so no bend leaves a gap. Run at 1x and (a second registration,
    // QT_SCALE_FACTOR=2) at 2x. In the DAW look the middle of a full-height
    // stroke is green, as the gradient is there.
    void oscilloscopeHasNoGaps_data() {
        QTest::addColumn<QVector<float>>("mono");
        QTest::addColumn<bool>("daw");
        const int frames = 512;
        QVector<float> square(frames), sine(frames);
        for (int f = 0; f < frames; ++f) {
            square[f] = f % 2 ? 0.9f : -0.9f;
            sine[f] = float(std::sin(2 * M_PI * 15000.0 * f / 44100.0 + 0.3));
        }
        QTest::newRow("square wave") << square << false;
        QTest::newRow("15 kHz sine at full scale") << sine << false;
        QTest::newRow("square wave, DAW") << square << true;
    }
    void oscilloscopeHasNoGaps() {
        QFETCH(QVector<float>, mono);
        QFETCH(bool, daw);
        const QSize size(600, 120);
        Scene s(R"(import QtQuick; import Sonavell
            Item { SpectrumAnalyzer { objectName: "a"; anchors.fill: parent; color: "#ff0000" } })",
                size);
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        const qreal dpr = s.view.effectiveDevicePixelRatio();
        const qreal wanted = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                 ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(dpr, wanted);
        auto* a = s.find<SpectrumAnalyzerItem>("a");
        a->setType(SpectrumType::oscilloscope);
        a->setDawMode(daw);
        QVector<float> pcm(2 * mono.size());
        for (int f = 0; f < mono.size(); ++f)
            pcm[2 * f] = pcm[2 * f + 1] = mono[f];
        emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, pcm});
        // The display frame that takes the block in asks for the repaint
        // the grab then draws.
        a->advance();

        // The trace as the oscilloscope lays it out, in device pixels: from
        // the first rising zero crossing in the first half, across the width.
        int from = 0;
        for (int f = 1; f < mono.size() / 2 && from == 0; ++f)
            if (mono[f - 1] <= 0 && mono[f] > 0)
                from = f;
        const int n = int(mono.size()) - from;
        std::vector<QPointF> trace;
        for (int j = 0; j < n; ++j) {
            const double d = std::clamp(mono[from + j] * 3.5, -1.0, 1.0);
            trace.emplace_back(size.width() * dpr * j / (n - 1), (size.height() / 2.0 - d * size.height() / 2.0) * dpr);
        }
        const QImage img = s.grab();
        QCOMPARE(img.width(), qRound(size.width() * dpr));
        QStringList gaps;
        int greenChecked = 0;
        for (int c = 0; c < img.width(); ++c) {
            // The trace's y range over this column.
            double lo = 1e9, hi = -1e9;
            for (int j = 0; j + 1 < n; ++j) {
                const QPointF p = trace[j], q = trace[j + 1];
                const double x0 = std::max<double>(c, p.x()), x1 = std::min<double>(c + 1, q.x());
                if (x0 > x1)
                    continue;
                for (const double x : {x0, x1}) {
                    const double y = q.x() > p.x() ? p.y() + (q.y() - p.y()) * (x - p.x()) / (q.x() - p.x()) : p.y();
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                }
            }
            const int top = std::max(int(std::ceil(lo)) + 1, 1), bottom = std::min(int(hi) - 1, img.height() - 2);
            int dark = 0;
            for (int y = top; y <= bottom; ++y) {
                const QColor px = img.pixelColor(c, y);
                if (std::max({px.red(), px.green(), px.blue()}) < 60)
                    ++dark;
            }
            if (dark > 0)
                gaps << QStringLiteral("column %1: %2 of rows %3..%4 dark").arg(c).arg(dark).arg(top).arg(bottom);
            // A stroke across the middle: green there, where the gradient is.
            if (daw && top < img.height() / 2 && bottom > img.height() / 2) {
                const QColor mid = img.pixelColor(c, img.height() / 2);
                if (mid.red() > 60 || mid.green() < 120)
                    gaps << QStringLiteral("column %1: middle %2, not green").arg(c).arg(mid.name());
                ++greenChecked;
            }
        }
        QVERIFY2(gaps.isEmpty(), qPrintable(QStringLiteral("%1 columns: ").arg(gaps.size()) + gaps.mid(0, 8).join("; ")));
        QVERIFY(!daw || greenChecked > 100);
    }

    // A click on an interactive analyzer showing waterfall: filledWave, and
    // typeChosen; a non-interactive one lets the click through.
    void clickCycles() {
        Scene s(R"(import QtQuick; import Sonavell
            Item {
                property int under: 0
                MouseArea { anchors.fill: parent; onClicked: parent.under++ }
                SpectrumAnalyzer { objectName: "a"; x: 0; width: 100; height: 50; interactive: true
                                   type: Enums.waterfall }
                SpectrumAnalyzer { objectName: "b"; x: 150; width: 100; height: 50 }
            })",
                {300, 60});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* a = s.find<SpectrumAnalyzerItem>("a");
        auto* b = s.find<SpectrumAnalyzerItem>("b");
        QSignalSpy chosen(a, &SpectrumAnalyzerItem::typeChosen);
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(50, 25));
        QCOMPARE(a->type(), SpectrumType::filledWave);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().value<SpectrumType>(), SpectrumType::filledWave);
        QCOMPARE(s.view.rootObject()->property("under").toInt(), 0);
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(200, 25));
        QCOMPARE(s.view.rootObject()->property("under").toInt(), 1);
        QCOMPARE(b->type(), SpectrumType::filledWave);
    }

    // Hidden, faded out (through a parent) or zero-sized: no lease.
    void hiddenReleasesTheLease() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { Item { objectName: "p"; anchors.fill: parent
                   StereoMeter { objectName: "m"; fixedWidth: 20 } } })",
                {100, 100});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* m = s.find<StereoMeterItem>("m");
        auto* p = s.find<QQuickItem>("p");
        QVERIFY(m->holdsFeeds());
        QCOMPARE(s.audio.feedLeases(), 1);
        p->setOpacity(0);
        QVERIFY(!m->holdsFeeds());
        QCOMPARE(s.audio.feedLeases(), 0);
        p->setOpacity(1);
        QVERIFY(m->holdsFeeds());
        m->setVisible(false);
        QCOMPARE(s.audio.feedLeases(), 0);
        m->setVisible(true);
        m->setFixedWidth(0);
        QCOMPARE(s.audio.feedLeases(), 0);
        m->setFixedWidth(20);
        QCOMPARE(s.audio.feedLeases(), 1);
        s.view.showMinimized();
        QTRY_COMPARE(s.audio.feedLeases(), 0);
    }

    // Size cycle 36 -> 72 -> 18, kept across a restart; the right click
    // flips only the stored look; an index out of range is 36 px.
    void meterSizeAndMode() {
        PersistenceService().saveStereoMeterSizeIndex(1);
        PersistenceService().saveStereoMeterDawMode(false);
        {
            Scene s(R"(import QtQuick; import Sonavell
                Item { StereoMeter { objectName: "m" }
                       StereoMeter { objectName: "given"; x: 100; fixedWidth: 30; dawMode: false } })",
                    {200, 60});
            QVERIFY(QTest::qWaitForWindowExposed(&s.view));
            auto* m = s.find<StereoMeterItem>("m");
            auto* given = s.find<StereoMeterItem>("given");
            QCOMPARE(m->width(), 36.0);
            QCOMPARE(m->height(), 60.0);
            QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(5, 30));
            QCOMPARE(m->width(), 72.0);
            QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(5, 30));
            QCOMPARE(m->width(), 18.0);
            QVERIFY(!m->effectiveDawMode());
            QTest::mouseClick(&s.view, Qt::RightButton, {}, QPoint(5, 30));
            QVERIFY(m->effectiveDawMode());
            QVERIFY(!given->effectiveDawMode());
            QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(110, 30)); // fixed: ignores the pointer
            QCOMPARE(given->width(), 30.0);
        }
        QCOMPARE(PersistenceService().loadStereoMeterSizeIndex(), 0);
        QVERIFY(PersistenceService().loadStereoMeterDawMode());
        {
            Scene s(R"(import QtQuick; import Sonavell
                Item { StereoMeter { objectName: "m" } })", {200, 60});
            QCOMPARE(s.find<StereoMeterItem>("m")->width(), 18.0);
            QVERIFY(s.find<StereoMeterItem>("m")->effectiveDawMode());
        }
        PersistenceService().saveStereoMeterSizeIndex(7);
        Scene s(R"(import QtQuick; import Sonavell
            Item { StereoMeter { objectName: "m" } })", {200, 60});
        QCOMPARE(s.find<StereoMeterItem>("m")->width(), 36.0);
    }

    // Through a crossfade on fake players: meter and scope take the
    // incoming player's blocks and never again the outgoing one's.
    void followsTheCrossfade() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { StereoMeter { objectName: "m"; fixedWidth: 20 }
                   Item { x: 50; width: 60; height: 60; StereoScope { objectName: "s" } } })",
                {200, 60});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        FakeTrackQueue queue;
        QList<FakeAudioPlayer*> players;
        s.audio.setPlayerFactory([&](QObject* parent) {
            auto* p = new FakeAudioPlayer(parent);
            players << p;
            return p;
        });
        s.audio.setTrackQueue(&queue);
        queue.tracks = {FakeTrackQueue::track("/m/a.wav"), FakeTrackQueue::track("/m/b.wav")};
        s.audio.setCrossfadeEnabled(true);
        s.audio.setCrossfadeDuration(1);
        TestAsync::await(s.audio.play(QStringLiteral("/m/a.wav")));
        auto* outgoing = static_cast<FakeAudioPlayer*>(s.audio.activePlayer());
        auto* incoming = static_cast<FakeAudioPlayer*>(s.audio.inactivePlayer());
        outgoing->reportDuration(10000000);
        outgoing->reportPosition(9200000);
        QTRY_COMPARE(s.audio.activePlayer(), incoming);
        auto* meter = s.find<StereoMeterItem>("m");
        auto* scope = s.find<StereoScopeItem>("s");
        QVERIFY(meter->holdsFeeds());
        QVERIFY(scope->holdsFeeds());
        const int before = scope->state().count();
        emit outgoing->pcmBlock(PcmBlock{0, 44100, 2, QVector<float>(200, 0.9f)});
        QTest::qWait(60);
        QCOMPARE(scope->state().count(), before);
        emit incoming->pcmBlock(PcmBlock{0, 44100, 2, QVector<float>{0.5f, 0.25f, 0.5f, 0.25f}});
        QCOMPARE(scope->state().count(), before + 2);
        // The incoming block's 0.5 and 0.25, never the outgoing 0.9.
        QTRY_VERIFY(meter->state().left().peak > 0.4);
        QVERIFY(meter->state().left().peak <= 0.5);
        QVERIFY(meter->state().right().peak <= 0.25);
        TestAsync::await(s.audio.stop());
    }
    // The cloud lands where a goniometer puts a signal: left alone on the
    // "L" diagonal (upper left), right alone on the "R" one, mono straight
    // up, anti-phase along the horizontal; the mirror image of each spot
    // stays dark. Each dot covers a few pixels, not a blot. Run at 1x and
    // at 2x (the second registration).
    void scopeCloudPlacesPoints_data() {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<bool>("mirrorDown");
        QTest::newRow("left only") << 0.5f << 0.0f << false;
        QTest::newRow("right only") << 0.0f << 0.5f << false;
        QTest::newRow("mono") << 0.4f << 0.4f << true;
        QTest::newRow("anti-phase") << 0.4f << -0.4f << false;
    }
    void scopeCloudPlacesPoints() {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(bool, mirrorDown);
        // A 114-px box: the plot is the 100-px square above the 14-px
        // correlation strip, the circle's radius 0.96 of its half.
        Scene s(R"(import QtQuick; import Sonavell
            Item { Item { width: 114; height: 114; StereoScope { objectName: "s"; color: "white" } } })",
                {114, 114});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        const qreal dpr = s.view.effectiveDevicePixelRatio();
        auto* scope = s.find<StereoScopeItem>("s");
        QVERIFY(scope && scope->holdsFeeds());
        // While stopped the cloud drains; a playing fake keeps it.
        FakeTrackQueue queue;
        s.audio.setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        s.audio.setTrackQueue(&queue);
        queue.tracks = {FakeTrackQueue::track("/m/a.wav")};
        TestAsync::await(s.audio.play(QStringLiteral("/m/a.wav")));
        QTRY_VERIFY(scope->state().playing());
        QVector<float> pcm;
        for (int f = 0; f < 200; ++f)
            pcm << left << right;
        emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, pcm});
        scope->advance();
        QCOMPARE(scope->state().count(), 200);

        const double r = 50 * 0.96;
        const QPointF centre(57, 50);
        const double side = (left - right) / std::sqrt(2.0), mid = (left + right) / std::sqrt(2.0);
        const QPointF spot(centre.x() - side * r, centre.y() - mid * r);
        const QPointF mirror = mirrorDown ? QPointF(spot.x(), 2 * centre.y() - spot.y())
                                          : QPointF(2 * centre.x() - spot.x(), spot.y());
        const QImage img = s.grab();
        QCOMPARE(img.width(), qRound(114 * dpr));
        const auto brightness = [&](QPointF at, QPointF offset = {}) {
            const QPoint px((at * dpr + offset * dpr).toPoint());
            return qGray(img.pixel(std::clamp(px.x(), 0, img.width() - 1), std::clamp(px.y(), 0, img.height() - 1)));
        };
        QVERIFY2(brightness(spot) > 200, qPrintable(QString::number(brightness(spot))));
        // The grid's faint lines may cross the mirror spot; the cloud may not.
        QVERIFY2(brightness(mirror) < 100, qPrintable(QString::number(brightness(mirror))));
        for (const QPointF off : {QPointF(3, 0), QPointF(-3, 0), QPointF(0, 3), QPointF(0, -3)})
            QVERIFY2(brightness(spot, off) < 200, qPrintable(QString::number(brightness(spot, off))));
        TestAsync::await(s.audio.stop());
    }

    // Shorter than its correlation strip, the scope has no plot: it still
    // draws the strip, and its cloud (a picture of no size) breaks nothing.
    void scopeWithoutAPlot() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { Item { width: 12; height: 12; StereoScope { objectName: "s"; color: "white" } } })",
                {40, 12});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* scope = s.find<StereoScopeItem>("s");
        QVERIFY(scope);
        emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, QVector<float>(400, 0.5f)});
        scope->advance();
        const QImage img = s.grab();
        QVERIFY(!img.isNull());
        const qreal dpr = s.view.effectiveDevicePixelRatio();
        // The track's middle, 3 px above the bottom: white at 8 %.
        const int lit = qGray(img.pixel(int(4 * dpr), int(9 * dpr)));
        QVERIFY2(lit > 10 && lit < 60, qPrintable(QString::number(lit)));
    }

    // The grid is geometry of its own: frames with new points redraw only
    // the cloud, and a repaint without new points not even that; a new
    // colour or size builds the grid once more.
    void scopeGridNotRebuiltPerFrame() {
        Scene s(R"(import QtQuick; import Sonavell
            Item { Item { objectName: "box"; width: 60; height: 60; StereoScope { objectName: "s"; color: "white" } } })",
                {100, 60});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* scope = s.find<StereoScopeItem>("s");
        QTRY_COMPARE(scope->gridBuilds(), 1);
        // Playing, so that the points stay instead of draining away.
        FakeTrackQueue queue;
        s.audio.setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        s.audio.setTrackQueue(&queue);
        queue.tracks = {FakeTrackQueue::track("/m/a.wav")};
        TestAsync::await(s.audio.play(QStringLiteral("/m/a.wav")));
        QImage last = s.grab();
        // Left-only, then right-only, then mono blocks: each moves the cloud
        // somewhere else, so each shows up as a different picture.
        const QList<QVector<float>> blocks = {{0.8f, 0.0f, 0.8f, 0.0f}, {0.0f, 0.8f, 0.0f, 0.8f}, {0.6f, 0.6f, 0.6f, 0.6f}};
        for (const QVector<float>& b : blocks) {
            emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, b});
            QTRY_VERIFY(s.grab() != last);
            last = s.grab();
        }
        QCOMPARE(scope->gridBuilds(), 1);
        // A repaint that brings no new points keeps the cloud's picture.
        const int stamps = scope->cloudStamps();
        scope->update();
        QTRY_VERIFY(s.grab() == last);
        QCOMPARE(scope->cloudStamps(), stamps);
        scope->setColor(Qt::red);
        QTRY_COMPARE(scope->gridBuilds(), 2);
        QVERIFY(scope->cloudStamps() > stamps);
        s.find<QQuickItem>("box")->setHeight(50);
        QTRY_COMPARE(scope->gridBuilds(), 3);
        emit s.audio.pcmBlock(PcmBlock{0, 44100, 2, blocks.first()});
        QTRY_VERIFY(s.grab() != last);
        QCOMPARE(scope->gridBuilds(), 3);
        TestAsync::await(s.audio.stop());
    }

    // At progress 0 the file starts at the playhead and the left half shows
    // nothing of it; at progress 1 it ends there and the right half is empty.
    void waveformEnds_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("leftLit");
        QTest::addColumn<bool>("rightLit");
        QTest::newRow("start") << 0.0 << false << true;
        QTest::newRow("end") << 1.0 << true << false;
    }
    void waveformEnds() {
        QFETCH(double, progress);
        QFETCH(bool, leftLit);
        QFETCH(bool, rightLit);
        Scene s(R"(import QtQuick; import Sonavell
            Item { WaveformPainter { objectName: "w"; anchors.fill: parent; color: "white"; pxPerBucket: 1 } })",
                {200, 40});
        QVERIFY(QTest::qWaitForWindowExposed(&s.view));
        auto* w = s.find<WaveformPainterItem>("w");
        // 100 full-scale buckets at 1 px each: exactly one half of the strip.
        auto data = std::make_shared<WaveformData>();
        data->min.fill(-0.8f, 100);
        data->max.fill(0.8f, 100);
        data->filled = QByteArray(100, 1);
        w->setSummary(WaveformSummary(data));
        w->setProgress(progress);
        // The playhead, opaque at every height, shows the frame is drawn.
        QTRY_VERIFY(qGray(s.grab().pixel(100, 3)) > 150);
        const QImage img = s.grab();
        auto lit = [&](int x0, int x1) {
            // Above the centre line, away from the playhead and the strip's ends.
            for (int x = x0; x <= x1; ++x)
                for (int y : {3, 12, 36})
                    if (qGray(img.pixel(x, y)) < 60)
                        return false;
            return true;
        };
        auto dark = [&](int x0, int x1) {
            for (int x = x0; x <= x1; ++x)
                for (int y = 0; y < 40; ++y)
                    if (y != 20 && y != 19 && qGray(img.pixel(x, y)) > 10)
                        return false;
            return true;
        };
        QCOMPARE(lit(2, 97), leftLit);
        QCOMPARE(dark(2, 97), !leftLit);
        QCOMPARE(lit(103, 197), rightLit);
        QCOMPARE(dark(103, 197), !rightLit);
    }
};

QTEST_MAIN(TestVisualizerRender)
#include "test_visualizer_render.moc"
