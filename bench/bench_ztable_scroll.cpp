// Scrolls the track table over 100,000 rows, 10 rows per frame for 300
// frames, at 8 and at 23 columns, and prints the UI thread's time per frame
// from the scroll step to the end of the scene graph's sync (p50, p95, max)
// against the limits: p95 4 ms at 8 columns, 5 ms at 23. Then drags a column
// edge at 23 columns, one resize step per frame (p95 limit 16 ms). Last, it
// scrolls 8 columns with the artwork column, every scrolled row with a cover
// of its own served from a library file through the artwork provider: no
// frame may take over 16 ms, nor any other event on the UI thread meanwhile
// (the cover reads and the images' arrivals).
// Run under a display with QSG_RENDER_LOOP=basic, so that the sync runs on
// the UI thread and is part of the figure; the program sets it itself.
// Usage: bench_ztable_scroll [rows=100000]
#include "bench_covers.h"
#include "library/artwork_image_provider.h"
#include "library/database.h"
#include "library/library_service.h"
#include "widgets/ui/ztable/ztable_model.h"
#include "widgets/ui/ztable/ztable_row_source.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
const QStringList words{"amber", "Blue", "cinder", "Delta", "ember", "Frost", "glass", "Harbor", "iris", "Juniper"};

QString pathFor(int row) {
    return QStringLiteral("/music/artist %1/album %2/%3 - track.flac").arg(row % 50).arg(row % 100).arg(row);
}

// Rows with one prepared text per column: what a library owner hands over.
// The first `covered` rows show their cover.
class BenchRows : public ZTableRowSource {
public:
    BenchRows(int rows, int textColumns, int covered = 0) : _columns(textColumns), _covered(covered) {
        _keys.reserve(size_t(rows));
        _texts.reserve(size_t(rows) * size_t(textColumns));
        for (int r = 0; r < rows; ++r) {
            _keys.push_back(QStringLiteral("k%1").arg(r));
            for (int c = 0; c < textColumns; ++c)
                _texts.push_back(words[(r * (c + 3)) % 10] + QLatin1Char(' ') + words[(r / 7 + c) % 10] +
                                 QLatin1Char(' ') + QString::number(r % (97 + c)));
        }
    }
    int rowCount() const override { return int(_keys.size()); }
    QString key(int row) const override { return _keys[size_t(row)]; }
    QString cellText(int row, const QString& columnId, int displayIndex) const override {
        if (columnId == QLatin1String("#"))
            return QString::number(displayIndex + 1);
        const int c = columnId.mid(1).toInt();
        return c >= 0 && c < _columns ? _texts[size_t(row) * size_t(_columns) + size_t(c)] : QString();
    }
    ZTableSortKey sortKey(int row, const QString& columnId) const override { return {cellText(row, columnId, 0)}; }
    QString title(int row) const override { return cellText(row, QStringLiteral("c0"), 0); }
    bool isFavorite(int row) const override { return row % 3 == 0; }
    QUrl artworkUrl(int row) const override {
        return row < _covered ? QUrl(ArtworkImageProvider::urlFor(pathFor(row), 1)) : QUrl();
    }

private:
    int _columns;
    int _covered;
    std::vector<QString> _keys;
    std::vector<QString> _texts;
};

// The window's time per frame on the UI thread: from the start of the
// update request's delivery (polish, then sync) to the end of the sync.
class FrameClock : public QObject {
public:
    explicit FrameClock(QQuickWindow* window) : _window(window) {
        window->installEventFilter(this);
        QObject::connect(window, &QQuickWindow::afterSynchronizing, this, [this] {
            if (_start >= 0) {
                _lastNs = _clock.nsecsElapsed() - _start;
                _start = -1;
            }
            ++_syncs;
        }, Qt::DirectConnection);
        _clock.start();
    }
    int syncs() const { return _syncs; }
    qint64 lastNs() const { return _lastNs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _window && event->type() == QEvent::UpdateRequest)
            _start = _clock.nsecsElapsed();
        return false;
    }

private:
    QQuickWindow* _window;
    QElapsedTimer _clock;
    qint64 _start = -1;
    qint64 _lastNs = 0;
    int _syncs = 0;
};

// Times every event the UI thread delivers that does not hold a frame (an
// update request, or a timer that delivers one).
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Other threads' event loops (the image reader's, say) come here too.
        if (QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        if (event->type() == QEvent::UpdateRequest) {
            _heldFrame = true;
            return QGuiApplication::notify(receiver, event);
        }
        const bool outerHeldFrame = std::exchange(_heldFrame, false);
        QElapsedTimer timer;
        timer.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        if (!_heldFrame)
            longestNs = std::max(longestNs, timer.nsecsElapsed());
        _heldFrame = outerHeldFrame || _heldFrame;
        return handled;
    }
    qint64 longestNs = 0;

private:
    bool _heldFrame = false;
};

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.95), ms.back()};
}

// Runs `step` once per frame and times it with the frame it causes.
std::vector<double> frames(QQuickWindow& window, FrameClock& clock, int count, const std::function<void(int)>& step) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const int before = clock.syncs();
        QElapsedTimer timer;
        timer.start();
        step(i);
        const qint64 stepNs = timer.nsecsElapsed();
        window.requestUpdate();
        while (clock.syncs() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back((stepNs + clock.lastNs()) / 1e6);
    }
    return ms;
}

QString tableQml(int textColumns, bool artwork) {
    QStringList columns{R"({ id: "#", title: "#", width: 40 })", R"({ id: "favorite", title: "F", width: 30 })"};
    QStringList ids{"\"#\"", "\"favorite\""};
    if (artwork) {
        columns << R"({ id: "artwork", title: "ART", width: 36 })";
        ids << "\"artwork\"";
    }
    for (int c = 0; c < textColumns; ++c) {
        columns << QStringLiteral(R"({ id: "c%1", title: "C%1", width: %2 })").arg(c).arg(c == 0 ? 220 : 110);
        ids << QStringLiteral("\"c%1\"").arg(c);
    }
    return QStringLiteral(R"(
import QtQuick
import Sonavell
ZTable {
    width: 1600; height: 900
    accent: "#40C4FF"
    columns: ZTableColumns {
        storageKey: "bench_scroll_%1_%4"
        columns: [%2]
        defaultVisibleIds: [%3]
    }
}
)")
        .arg(textColumns)
        .arg(columns.join(", "), ids.join(", "))
        .arg(artwork ? 1 : 0);
}
} // namespace

int main(int argc, char* argv[]) {
    qputenv("QSG_RENDER_LOOP", "basic");
    TimedApplication app(argc, argv);
    const int rows = argc > 1 ? QString(argv[1]).toInt() : 100000;
    constexpr int frameCount = 300;
    constexpr int rowsPerFrame = 10;
    QTextStream out(stdout);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    bool ok = true;
    auto report = [&](const QString& what, const Figures& f, double limit) {
        out << QString("%1: p50 %2 ms, p95 %3 ms, max %4 ms (p95 limit %5 ms)%6\n")
                   .arg(what)
                   .arg(f.p50, 0, 'f', 2)
                   .arg(f.p95, 0, 'f', 2)
                   .arg(f.max, 0, 'f', 2)
                   .arg(limit)
                   .arg(f.p95 <= limit ? "" : "  OVER");
        out.flush();
        ok = ok && f.p95 <= limit;
    };

    // The covers: a library file whose scrolled rows have one each, as JPEG
    // and PNG of 300-500 px, read and decoded through the artwork provider.
    // It is made for the last run only, so that the library's own start
    // does not share the machine with the runs before.
    const int covered = std::min(rows, frameCount * rowsPerFrame + 60);
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<LibraryService> library;
    const auto openLibrary = [&] {
        const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
        {
            std::vector<QByteArray> covers;
            for (int i = 0; i < 64; ++i)
                covers.push_back(BenchCovers::make(i));
            AppDatabase builder(file);
            sql::Transaction tx(builder.connection());
            for (int r = 0; r < covered; ++r) {
                TrackTags tags;
                tags.title = QStringLiteral("Track %1").arg(r);
                // Each track has its own copy of the bytes; the picture
                // repeats every 64 rows.
                tags.artwork = covers[size_t(r % 64)];
                builder.insertTrack(pathFor(r), false, false, tags);
            }
            tx.commit();
        }
        db = std::make_unique<AppDatabase>(file);
        library = std::make_unique<LibraryService>(db.get());
        while (!library->isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ArtworkImageProvider::install(&engine, library.get());
    };

    // 8 columns: "#", the heart and 6 texts; 23: "#", the heart and 21 texts;
    // then "#", the heart, the artwork and 6 texts.
    struct Run {
        int textColumns;
        bool artwork;
        double limit;
    };
    for (const Run& run : {Run{6, false, 4.0}, Run{21, false, 5.0}, Run{6, true, 16.0}}) {
        if (run.artwork)
            openLibrary();
        BenchRows source(rows, run.textColumns, run.artwork ? covered : 0);
        ZTableModel model(&source);
        model.sourceChanged();
        QCoreApplication::sendPostedEvents(&model);

        QQuickWindow window;
        window.resize(1600, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            out << "no window\n";
            return 1;
        }
        QQmlComponent component(&engine);
        component.setData(tableQml(run.textColumns, run.artwork).toUtf8(), QUrl("inline:bench_scroll.qml"));
        while (component.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        std::unique_ptr<QQuickItem> table(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"rows", QVariant::fromValue(&model)}})));
        if (!table) {
            out << component.errorString() << "\n";
            return 1;
        }
        table->setParentItem(window.contentItem());
        QObject* list = table->property("_vScroll").value<QObject*>();
        FrameClock clock(&window);
        QTest::qWait(200); // the first frames: delegates made, fonts loaded, first covers shown

        const int columnCount = run.textColumns + (run.artwork ? 3 : 2);
        app.longestNs = 0;
        const std::vector<double> scroll = frames(window, clock, frameCount, [&](int i) {
            list->setProperty("contentY", (i + 1) * rowsPerFrame * 26.0);
        });
        if (!run.artwork) {
            report(QString("scroll, %1 rows, %2 columns").arg(rows).arg(columnCount), figures(scroll), run.limit);
        } else {
            // Every frame counts here, and so does every other event.
            const Figures f = figures(scroll);
            const double longestEventMs = app.longestNs / 1e6;
            const bool met = f.max <= run.limit && longestEventMs <= run.limit;
            out << QString("scroll with covers, %1 columns: p50 %2 ms, p95 %3 ms, max %4 ms; longest other UI "
                           "event %5 ms (limit %6 ms for each)%7\n")
                       .arg(columnCount)
                       .arg(f.p50, 0, 'f', 2)
                       .arg(f.p95, 0, 'f', 2)
                       .arg(f.max, 0, 'f', 2)
                       .arg(longestEventMs, 0, 'f', 2)
                       .arg(run.limit)
                       .arg(met ? "" : "  OVER");
            out.flush();
            ok = ok && met;
            // The covers on screen after the last frame (Image.Ready).
            int shown = 0;
            std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
                if (item->objectName() == QLatin1String("cover") && item->isVisible() &&
                    item->property("status").toInt() == 1)
                    ++shown;
                for (QQuickItem* child : item->childItems())
                    count(child);
            };
            count(table.get());
            out << QString("  covers shown at the end: %1\n").arg(shown);
        }

        if (run.textColumns == 21) {
            QObject* columns = table->property("columns").value<QObject*>();
            const std::vector<double> resize = frames(window, clock, frameCount, [&](int i) {
                QMetaObject::invokeMethod(columns, "resizeBy", Q_ARG(int, 2), Q_ARG(double, i % 20 < 10 ? 4.0 : -4.0));
            });
            QMetaObject::invokeMethod(columns, "endResize");
            report(QString("column resize drag, %1 columns").arg(columnCount), figures(resize), 16);
        }
    }
    return ok ? 0 : 2;
}
