// The media bar's costs, on the app's own services with recording players:
// 1. the waveform strip's frame at 1920 x 200 over 20,000 buckets, zoomed to
//    fit and to 2.5 px a bucket: the render thread's sync plus render time
//    while the playhead moves every frame, and the columns built;
// 2. position ticks at 50 Hz for 5 s under the whole bar: now-playing lookups,
//    items made or destroyed, and every item property that changed;
// 3. a press and 200-move volume drag: settings-file writes per step;
// 4. 100 growing waveform snapshots: playbackChanged and the time each takes.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" bench_media_bar
#include "fake_audio_player.h"
#include "modules/main/mediabar/now_playing.h"
#include "playback/audio_service.h"
#include "playback_fixture.h"
#include "utils/service_registry.h"
#include "widgets/ui/spectrum/color_mesh.h"
#include "widgets/ui/waveform/waveform_columns.h"
#include "widgets/ui/waveform/waveform_painter_item.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// Imports the statically linked QML plugin, so the scenes below can import Sonavell.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

// Each max is 0.2 plus 0.7 times the absolute value of a product of slow sines, so it stays
// between 0.2 and 0.9; each min mirrors it at 90%. Only the first `filled` buckets are flagged:
// summary(20000, 400) marks 400 of 20,000, like a file part-way through summarising.
std::shared_ptr<WaveformData> summary(int buckets, int filled) {
    auto data = std::make_shared<WaveformData>();
    data->min.resize(buckets);
    data->max.resize(buckets);
    data->filled = QByteArray(buckets, 0);
    for (int i = 0; i < buckets; ++i) {
        const float v = float(0.2 + 0.7 * std::abs(std::sin(i * 0.013) * std::cos(i * 0.0021)));
        data->max[i] = v;
        data->min[i] = -v * 0.9f;
        if (i < filled)
            data->filled[i] = 1;
    }
    return data;
}

// The root object follows the window size. Returns null, with a message on stderr, when the
// component fails to build or the window is never exposed, and each caller then reports failure.
std::unique_ptr<QQuickView> scene(QQmlEngine* engine, const QByteArray& qml, QSize size) {
    auto view = std::make_unique<QQuickView>(engine, nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setColor(Qt::black);
    QQmlComponent c(engine);
    c.setData(qml, QUrl());
    QObject* root = c.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return nullptr;
    }
    view->setContent(QUrl(), &c, root);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        std::fprintf(stderr, "no window (run under Xvfb)\n");
        return nullptr;
    }
    return view;
}

// Nearest-rank percentile on a sorted copy, at index floor(p·n) clamped to the last element. With
// 240 samples, p=0.95 reads index 228 and p=1.0 reads the maximum. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// 1. The strip's painter alone, its progress moved once per frame.
bool stripFrames(QQmlEngine* engine) {
    auto view = scene(engine, R"(import QtQuick; import Sonavell
        Item { WaveformPainter { objectName: "w"; anchors.fill: parent; color: "#00c8b4" } })",
                      {1920, 200});
    if (!view)
        return false;
    auto* painter = view->rootObject()->findChild<WaveformPainterItem*>("w");
    const int buckets = 20000;
    const auto data = summary(buckets, buckets);
    painter->setSummary(WaveformSummary(data));
    // Sync (the painter's geometry) plus render, on the render thread.
    std::vector<double> frameMs;
    QElapsedTimer frameClock;
    // Atomic because the direct-connected handlers below read it on the render thread while this
    // thread sets it. The clock starts at beforeSynchronizing and is read at afterRendering, so
    // each sample is one frame's sync plus render.
    std::atomic<bool> measuring{false};
    QObject::connect(
        view.get(), &QQuickWindow::beforeSynchronizing, view.get(),
        [&] {
            if (measuring)
                frameClock.start();
        },
        Qt::DirectConnection);
    QObject::connect(
        view.get(), &QQuickWindow::afterRendering, view.get(),
        [&] {
            if (measuring && frameClock.isValid())
                frameMs.push_back(frameClock.nsecsElapsed() / 1e6);
        },
        Qt::DirectConnection);
    bool ok = true;
    // Fit spreads 20,000 buckets over 1920 px, which is 0.096 px a bucket.
    const double fit = 1920.0 / buckets;
    for (const auto& [name, b] : {std::pair{"fit", fit}, std::pair{"2.5 px", 2.5}}) {
        painter->setPxPerBucket(b);
        // Lets the zoom change settle; frames drawn meanwhile are cleared just after.
        QTest::qWait(200);
        frameMs.clear();
        measuring = true;
        // One progress step per frame for 240 frames.
        int frames = 0;
        QMetaObject::Connection step =
            QObject::connect(view.get(), &QQuickWindow::frameSwapped, painter, [&] {
                ++frames;
                painter->setProgress(0.2 + frames * 0.0005);
            });
        painter->setProgress(0.2);
        QElapsedTimer cap;
        cap.start();
        // Ends at 240 frames or 20 seconds, so a stalled render loop gives fewer samples instead
        // of hanging.
        while (frames < 240 && cap.elapsed() < 20000)
            QTest::qWait(5);
        // Disconnected before measuring stops, so no step runs after the pass. The short wait lets
        // frames in flight finish.
        QObject::disconnect(step);
        measuring = false;
        QTest::qWait(50);
        // Compared below with the count the whole file would have at `group` buckets a column,
        // ceil(20000 / group).
        const size_t columns = waveformColumns(*data, 0.5, 1920, b).size();
        const int group = waveformGroup(b);
        const double p50 = percentile(frameMs, 0.5), p90 = percentile(frameMs, 0.9),
                     p95 = percentile(frameMs, 0.95);
        const long over = std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > 2.0; });
        // A pass is good only if its 95th-percentile frame takes at most 2 ms. Any bad pass makes
        // the function return false, and main then exits with 2.
        const bool good = p95 <= 2.0;
        ok = ok && good;
        std::printf("strip %-6s %3zu frames: sync+render median %.3f ms, p90 %.3f ms, p95 %.3f ms (limit 2), "
                    "%ld over  %s\n",
                    name, frameMs.size(), p50, p90, p95, over, good ? "ok" : "OVER");
        // The painter's own share: the geometry of one frame, on this thread.
        std::vector<double> buildMs;
        ColorMesh mesh;
        // Rebuilds one frame's geometry 300 times on this thread, clearing the mesh each time, to
        // isolate the painter's build cost. The vertex count printed comes from the last build.
        for (int i = 0; i < 300; ++i) {
            QElapsedTimer clock;
            clock.start();
            mesh.clear();
            WaveformPainterItem::build(mesh, data.get(), 0.2 + i * 0.0005, QColor(0, 200, 180), b, 1920, 200);
            buildMs.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("             geometry alone median %.3f ms, p95 %.3f ms, %d vertices\n",
                    percentile(buildMs, 0.5), percentile(buildMs, 0.95), mesh.vertexCount());
        std::printf("             columns built %zu (file has %d at %d bucket(s) a column; width 1920 px)\n",
                    columns, (buckets + group - 1) / group, group);
    }
    return ok;
}

// Counts one notify signal of one item.
class Counter : public QObject {
    Q_OBJECT
public:
    // Each counter is a child of the item it watches, and its name labels the printout.
    Counter(QObject* parent, QString name) : QObject(parent), name(std::move(name)) {}
    QString name;
    int hits = 0;
public slots:
    void hit() { ++hits; }
};

// Joins the objectNames of the item and its ancestors, outermost first, with '/'. It then appends
// the class name cut at its first underscore, so a class named Foo_1 prints as Foo.
QString nameOf(QQuickItem* item) {
    QStringList parts;
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->objectName().isEmpty())
            parts.prepend(i->objectName());
    QString type = QString::fromLatin1(item->metaObject()->className());
    type = type.section(QLatin1Char('_'), 0, 0);
    return parts.join(QLatin1Char('/')) + QLatin1Char(' ') + type;
}

// Pre-order, depth-first visit of the item and all its visual descendants.
void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& f) {
    f(item);
    for (QQuickItem* child : item->childItems())
        walk(child, f);
}

// Returns the first item in pre-order whose class name starts with the prefix, or null.
QQuickItem* findType(QQuickItem* root, const char* prefix) {
    QQuickItem* found = nullptr;
    walk(root, [&](QQuickItem* i) {
        if (!found && QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String(prefix)))
            found = i;
    });
    return found;
}

// The settings file's identity: QSettings replaces the file on each write.
struct FileStamp {
    ino_t inode = 0;
    timespec mtime{};
    // Equal only when inode and nanosecond modification time both match. A replaced file gets a
    // new inode, and an in-place write gets a new time.
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
// A path that cannot be stat'ed gives the zero stamp, so the file's first appearance counts as a
// change.
FileStamp stamp(const QString& path) {
    struct stat st {};
    FileStamp s;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.inode = st.st_ino;
        s.mtime = st.st_mtim;
    }
    return s;
}

// Returns true only when all of these hold: no now-playing lookups, no items made or destroyed, no
// notify signals outside the time and fills, one settings write for the drag, and no
// playbackChanged during snapshots.
bool mediaBar(QQmlEngine* engine) {
    PlaybackFixture playback;
    playback.playAudio(QStringLiteral("/music/artist/album/01 - a.flac"));
    AudioService* audio = ServiceRegistry::get<AudioService>();
    auto* player = static_cast<FakeAudioPlayer*>(audio->activePlayer());
    player->reportDuration(300'000'000);
    const auto data = summary(20000, 20000);
    emit player->waveformChanged(WaveformSummary(data));
    auto view = scene(engine, R"(import QtQuick; import Sonavell
        Item { MediaBar { objectName: "mediaBar"; width: parent.width; anchors.bottom: parent.bottom } })",
                      {1920, 400});
    if (!view)
        return false;
    QQuickItem* root = view->rootObject();
    // Items are snapshotted only after this wait, so whatever startup builds is not counted as
    // made by the ticks.
    QTest::qWait(500); // first build, the lookup, the analyzer settling
    auto* now = qobject_cast<NowPlaying*>(
        root->findChild<QQuickItem*>("infoBar")->property("nowPlaying").value<QObject*>());
    if (!now) {
        std::fprintf(stderr, "no now-playing helper\n");
        return false;
    }

    // 2. Ticks at 50 Hz.
    std::set<QQuickItem*> before;
    walk(root, [&](QQuickItem* i) { before.insert(i); });
    int made = 0;
    std::vector<Counter*> counters;
    const char* watched[] = {"x",       "y",    "width",  "height", "visible",
                             "opacity", "text", "source", "color",  "enabled"};
    // Adds one counter for each watched property that exists and has a notify signal. The slot is
    // looked up by signature because the signal is known only at run time. Every item's
    // childrenChanged adds to `made`.
    for (QQuickItem* i : before) {
        const QMetaObject* mo = i->metaObject();
        for (const char* p : watched) {
            const int index = mo->indexOfProperty(p);
            if (index < 0 || !mo->property(index).hasNotifySignal())
                continue;
            auto* c = new Counter(i, nameOf(i) + QLatin1Char('.') + QLatin1String(p));
            QObject::connect(i, mo->property(index).notifySignal(), c,
                             c->metaObject()->method(c->metaObject()->indexOfSlot("hit()")));
            counters.push_back(c);
        }
        QObject::connect(i, &QQuickItem::childrenChanged, i, [&made] { ++made; });
    }
    const int lookups = now->lookupCount();
    QSignalSpy playbackSpy(audio, &AudioService::playbackChanged);
    qint64 positionUs = 60'000'000;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(20);
    int sent = 0;
    // Each 20 ms tick advances the position by 20,000, so 250 ticks move it from 60,000,000 to
    // 65,000,000.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        positionUs += 20'000;
        player->reportPosition(positionUs);
        ++sent;
    });
    ticks.start();
    QElapsedTimer cap;
    cap.start();
    while (sent < 250 && cap.elapsed() < 20000)
        QTest::qWait(5);
    ticks.stop();
    QTest::qWait(50);
    std::set<QQuickItem*> after;
    walk(root, [&](QQuickItem* i) { after.insert(i); });
    int gone = 0, fresh = 0;
    // Items are compared by pointer across the two walks: `gone` counts those missing afterwards
    // and `fresh` those that are new.
    for (QQuickItem* i : before)
        gone += after.count(i) ? 0 : 1;
    for (QQuickItem* i : after)
        fresh += before.count(i) ? 0 : 1;
    const int lookupDelta = now->lookupCount() - lookups;
    std::printf("\n%d position ticks at 50 Hz under the media bar (%zu items watched)\n", sent,
                before.size());
    std::printf("  now-playing lookups %d (target 0)  %s\n", lookupDelta, lookupDelta == 0 ? "ok" : "MISS");
    std::printf("  items made %d, destroyed %d, child-list changes %d (target 0)  %s\n", fresh, gone, made,
                fresh + gone + made == 0 ? "ok" : "MISS");
    std::printf("  playbackChanged %lld\n", (long long)playbackSpy.count());
    bool outsideAllowed = false;
    // Busiest properties first; counters with no hits are skipped.
    std::sort(counters.begin(), counters.end(), [](Counter* a, Counter* b) { return a->hits > b->hits; });
    for (Counter* c : counters) {
        if (c->hits == 0)
            continue;
        // The time texts and the progress fills are meant to follow the ticks.
        const bool allowed = c->name.contains(QLatin1String("elapsed")) ||
                             c->name.contains(QLatin1String("fill")) ||
                             c->name.contains(QLatin1String("sweep"));
        outsideAllowed = outsideAllowed || !allowed;
        std::printf("  %5d  %s%s\n", c->hits, qPrintable(c->name),
                    allowed ? "" : "   <- outside the time and fills");
    }
    std::printf("  changes outside the time text and the fills: %s\n", outsideAllowed ? "MISS" : "none, ok");
    for (Counter* c : counters)
        delete c;

    // 3. The volume drag.
    auto* slider = findType(root, "VolumeSlider");
    // With no arguments, QSettings uses the names set in main under the private XDG_CONFIG_HOME,
    // so this is the file the app writes.
    const QString file = QSettings().fileName();
    int pressWrites = 0, moveWrites = 0, releaseWrites = 0;
    FileStamp last = stamp(file);
    // Runs pending events so a deferred write can land, then compares and replaces the last stamp.
    // Several writes between two checks count as one.
    auto wrote = [&] {
        QCoreApplication::processEvents();
        const FileStamp s = stamp(file);
        const bool changed = !(s == last);
        last = s;
        return changed ? 1 : 0;
    };
    // The scene point at the slider's left edge and vertical middle; at(x) offsets it
    // horizontally.
    const QPointF origin = slider->mapToScene(QPointF(0, slider->height() / 2));
    auto at = [&](double x) { return QPoint(int(origin.x() + x), int(origin.y())); };
    QTest::qWait(20); // a new write must differ in its modification time
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(20));
    pressWrites = wrote();
    for (int i = 0; i < 200; ++i) {
        // x cycles through 20 to 89 in steps of 7 modulo 70: i=10 gives 20 and i=11 gives 27.
        QTest::mouseMove(view.get(), at(20 + (i * 7) % 70));
        moveWrites += wrote();
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(60));
    releaseWrites = wrote();
    // The press is reported separately; only the moves and the release count toward the target of
    // one write.
    const int dragWrites = moveWrites + releaseWrites;
    std::printf(
        "\npress + 200-move volume drag: settings writes at the press %d, during the moves %d, at the "
        "release %d\n",
        pressWrites, moveWrites, releaseWrites);
    std::printf("  the drag (moves and release) writes %d time(s) (target 1)  %s\n", dragWrites,
                dragWrites == 1 ? "ok" : "MISS");

    // 4. Waveform snapshots while the file is summarised.
    playbackSpy.clear();
    QSignalSpy changed(audio, &AudioService::changed);
    std::vector<double> snapshotMs;
    for (int i = 1; i <= 100; ++i) {
        // Snapshot i flags i·200 buckets, reaching all 20,000 at i=100.
        const auto partial = summary(20000, i * 200);
        QElapsedTimer clock;
        clock.start();
        // Times the emit itself, which includes directly connected receivers. Queued work runs in
        // the processEvents call just after and is not timed.
        emit player->waveformChanged(WaveformSummary(partial));
        snapshotMs.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("\n100 waveform snapshots: playbackChanged %lld, changed %lld (target 0)  %s\n",
                (long long)playbackSpy.count(), (long long)changed.count(),
                playbackSpy.isEmpty() && changed.isEmpty() ? "ok" : "MISS");
    std::printf("  delivery (the bar's bindings included) median %.3f ms, max %.3f ms\n",
                percentile(snapshotMs, 0.5), percentile(snapshotMs, 1.0));
    playback.stopAll();
    return lookupDelta == 0 && fresh + gone + made == 0 && !outsideAllowed && dragWrites == 1 &&
           playbackSpy.isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    // A private home: the app's services open their settings and library here.
    QTemporaryDir home;
    // Set before QGuiApplication is created, so settings and standard paths resolve inside the
    // temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QGuiApplication app(argc, argv);
    // These names select the settings file whose stamp the drag check watches.
    QGuiApplication::setOrganizationName(QStringLiteral("marrowleaf"));
    QGuiApplication::setApplicationName(QStringLiteral("sonavell"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Both checks run even when the first fails, because each result is stored before the exit
    // code is chosen.
    const bool strip = stripFrames(&engine);
    const bool bar = mediaBar(&engine);
    return strip && bar ? 0 : 2;
}

#include "bench_media_bar.moc"
