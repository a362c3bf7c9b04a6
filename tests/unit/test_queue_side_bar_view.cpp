#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/sidebar/queue_model.h"
#include "qml_window.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "utils/async.h"
#include "utils/service_registry.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

const QString a = QStringLiteral("/m/a.mp3");
const QString b = QStringLiteral("/m/b.mp3");
const QString c = QStringLiteral("/m/c.mp3");
const QString d = QStringLiteral("/m/d.mp3");
const QString e = QStringLiteral("/m/e.mp3");

QList<QQuickItem*> itemsUnder(QQuickItem* root) {
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems())
        out << child << itemsUnder(child);
    return out;
}

QQuickItem* call(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

} // namespace

// The queue side bar inside the real main module and its key handler, with
// the library search closed, on a library of its own: what the list area
// shows, how keys move the selection, and a reorder drag.
class TestQueueSideBarView : public QObject {
    Q_OBJECT

    QmlWindow _scene;
    QQuickWindow* _window = nullptr;
    QQuickItem* _top = nullptr;
    LibraryService* _library = nullptr;
    QString _file;

    // Library tracks a to e in the queue in that order; e has no title.
    void makeLibrary(int extra = 0) {
        _file = TestEnv::root() + "/queue-view.sqlite";
        QFile::remove(_file);
        {
            AppDatabase db(_file);
            db.open();
            QString sql =
                "INSERT INTO tracks (path, title) VALUES ('/m/a.mp3', 'Beat It'), ('/m/b.mp3', 'Tubular'),"
                "('/m/c.mp3', 'Two Words'), ('/m/d.mp3', 'Delta'), ('/m/e.mp3', '');"
                "INSERT INTO queue_entries (track_path, position) VALUES ('/m/a.mp3', 0), ('/m/b.mp3', 1),"
                "('/m/c.mp3', 2), ('/m/d.mp3', 3), ('/m/e.mp3', 4);";
            for (int i = 0; i < extra; ++i)
                sql += QString("INSERT INTO tracks (path, title) VALUES ('/x/%1.mp3', 'Extra %1');"
                               "INSERT INTO queue_entries (track_path, position) VALUES ('/x/%1.mp3', %2);")
                           .arg(i)
                           .arg(5 + i);
            QCOMPARE(sqlite3_exec(db.connection().handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        auto* db = new AppDatabase(_file);
        _library = new LibraryService(db);
        db->setParent(_library);
        ServiceRegistry::set<LibraryService>(_library);
        QTRY_VERIFY_WITH_TIMEOUT(_library->isLoaded(), 20000);
    }

    void show(const QByteArray& qml) {
        const QString error = _scene.show(qml, {1000, 700});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        _window = _scene.window();
        _top = _scene.top();
    }

    void showMain() {
        AppState* app = ServiceRegistry::get<AppState>();
        if (app->searchOpen())
            app->closeSearch();
        if (!app->queueVisible())
            app->toggleQueue();
        show(R"(
import QtQuick
import Sonavell
Item {
    width: 1000; height: 700
    MainModule { anchors.fill: parent }
}
)");
        QTRY_VERIFY(bar());
    }

    QQuickItem* bar() const { return _top ? _top->findChild<QQuickItem*>("queueSideBar") : nullptr; }
    QQuickItem* named(const char* name) const { return bar()->findChild<QQuickItem*>(name); }
    QQuickItem* list() const { return bar()->property("list").value<QQuickItem*>(); }
    QueueModel* model() const { return bar()->property("model").value<QueueModel*>(); }
    QString selected() const { return bar()->property("selectedPath").toString(); }

    QPoint rowPoint(int row, qreal x = -1) {
        QQuickItem* item = call(list(), row);
        if (!item)
            return {};
        return item->mapToScene(QPointF(x < 0 ? item->width() / 2 : x, 10)).toPoint();
    }

    void search(const QString& text) {
        ServiceRegistry::get<AppState>()->setQueueSearchQuery(text);
        named("queueSearch")->setProperty("text", text);
        QCoreApplication::processEvents();
    }

    void clearQueue() {
        bool done = false;
        [](LibraryService* l, bool& flag) -> QCoro::Task<> {
            co_await l->clearQueue();
            flag = true;
        }(_library, done);
        QTRY_VERIFY(done);
    }

    QStringList queueOrder() const {
        QStringList order;
        for (const Track& t : _library->queue())
            order << t.path;
        return order;
    }

private slots:
    void initTestCase() { SettingsStore().clear(); }

    void cleanup() {
        if (bar())
            search({});
        _scene.close();
        _window = nullptr;
        _top = nullptr;
        // Every service made for this case goes, so none keeps this library.
        ServiceRegistry::reset();
        _library = nullptr;
    }

    void listArea_data() {
        QTest::addColumn<bool>("emptyQueue");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("empty queue") << true << "" << "emptyState" << QStringList{};
        QTest::newRow("empty queue, with a query") << true << "b" << "noResults" << QStringList{};
        QTest::newRow("no match") << false << "zzz" << "noResults" << QStringList{};
        QTest::newRow("b then t") << false << "bt" << "queueList" << QStringList{a};
        QTest::newRow("t then b") << false << "tb" << "queueList" << QStringList{b};
        QTest::newRow("blank matches a blank") << false << " " << "queueList" << QStringList{a, c};
        QTest::newRow("empty title by file name") << false << "e.m" << "queueList" << QStringList{e};
        QTest::newRow("no query") << false << "" << "queueList" << QStringList{a, b, c, d, e};
    }
    void listArea() {
        QFETCH(bool, emptyQueue);
        QFETCH(QString, query);
        QFETCH(QString, shown);
        QFETCH(QStringList, rows);

        makeLibrary();
        if (emptyQueue)
            clearQueue();
        showMain();
        search(query);
        for (const char* name : {"emptyState", "noResults"})
            QCOMPARE(named(name)->isVisible(), shown == QLatin1String(name));
        QCOMPARE(list()->isVisible(), shown == "queueList");
        QCOMPARE(model()->visiblePaths(), rows);
        if (!rows.isEmpty())
            QCOMPARE(call(list(), 0)->property("path").toString(), rows.first());
    }

    // Keys from a start: the selection (by path) or the search field's
    // focus, then a key script; the selection after it, whether the field
    // has the focus, and what was played.
    void keys_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("fieldFocused");

        using K = QList<int>;
        QTest::newRow("down on the last row stays") << "" << e << K{Qt::Key_Down} << e << false;
        QTest::newRow("down moves on") << "" << b << K{Qt::Key_Down, Qt::Key_Down} << d << false;
        QTest::newRow("up on the first row goes to the field") << "" << a << K{Qt::Key_Up} << "" << true;
        QTest::newRow("up moves back") << "" << c << K{Qt::Key_Up} << b << false;
        QTest::newRow("down from a filtered-out selection takes the first") << " " << b << K{Qt::Key_Down} << a << false;
        QTest::newRow("up from a filtered-out selection goes to the field") << " " << b << K{Qt::Key_Up} << "" << true;
        QTest::newRow("escape clears the selection") << "" << c << K{Qt::Key_Escape} << "" << false;
        QTest::newRow("field: down selects the first row") << "" << "field" << K{Qt::Key_Down} << a << false;
        QTest::newRow("field: enter selects the first row, enter keeps it")
            << "" << "field" << K{Qt::Key_Return, Qt::Key_Return} << a << false;
        QTest::newRow("field: down with no match stays in the field") << "zzz" << "field" << K{Qt::Key_Down} << "" << true;
        QTest::newRow("field: escape clears the search") << "bt" << "field" << K{Qt::Key_Escape} << "" << false;
    }
    void keys() {
        QFETCH(QString, query);
        QFETCH(QString, start);
        QFETCH(QList<int>, keys);
        QFETCH(QString, after);
        QFETCH(bool, fieldFocused);

        makeLibrary();
        showMain();
        search(query);
        QQuickItem* field = named("queueSearch");
        if (start == "field") {
            QMetaObject::invokeMethod(field, "forceFocus");
        } else {
            // Select by a press on a row, then filter when the row must be
            // hidden.
            search({});
            QTest::mousePress(_window, Qt::LeftButton, {}, rowPoint(int(model()->queueIndexOf(start))));
            QTest::mouseRelease(_window, Qt::LeftButton, {}, rowPoint(int(model()->queueIndexOf(start))));
            QCOMPARE(selected(), start);
            QVERIFY(named("QueueList")->hasActiveFocus());
            search(query);
            named("QueueList")->forceActiveFocus();
        }
        for (int key : keys)
            QTest::keyClick(_window, Qt::Key(key));
        QCOMPARE(selected(), after);
        QCOMPARE(field->property("inputFocused").toBool(), fieldFocused);
        if (start == "field" && keys.contains(Qt::Key_Escape))
            QCOMPARE(ServiceRegistry::get<AppState>()->queueSearchQuery(), QString());
    }

    // Control+F opens the search: in the library's field while the library
    // is shown, in the queue's own field while it is hidden; never both.
    void controlFFocusesOneSearchField_data() {
        QTest::addColumn<bool>("libraryShown");
        QTest::newRow("library shown") << true;
        QTest::newRow("library hidden") << false;
    }
    void controlFFocusesOneSearchField() {
        QFETCH(bool, libraryShown);
        makeLibrary();
        AppState* app = ServiceRegistry::get<AppState>();
        if (app->libraryVisible() != libraryShown)
            app->toggleLibrary();
        showMain();
        QQuickItem* queueField = named("queueSearch");
        QQuickItem* libraryField = _top->findChild<QQuickItem*>("searchInput");
        QVERIFY(libraryField);
        QTest::keyClick(_window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(app->searchOpen());
        if (libraryShown) {
            QTRY_VERIFY(libraryField->property("inputFocused").toBool());
            // The queue's field would take the focus 50 ms after the key.
            QTest::qWait(300);
            QVERIFY(libraryField->property("inputFocused").toBool());
            QVERIFY(!queueField->property("inputFocused").toBool());
        } else {
            QTRY_VERIFY(queueField->property("inputFocused").toBool());
        }
        app->closeSearch();
        if (!app->libraryVisible())
            app->toggleLibrary();
    }

    // At the queue panel's narrowest, 150 px, the empty queue's texts stay
    // inside the side bar: every line is drawn within its width.
    void emptyHintFitsTheNarrowestPanel() {
        makeLibrary();
        clearQueue();
        ServiceRegistry::get<AppState>()->setQueuePanelWidth(150);
        const auto restore = qScopeGuard([] { ServiceRegistry::get<AppState>()->setQueuePanelWidth(280); });
        showMain();
        QQuickItem* side = bar();
        QTRY_COMPARE(side->width(), 149.0); // the panel's 150 less its 1-px rule
        QQuickItem* empty = named("emptyState");
        QTRY_VERIFY(empty->isVisible());
        const QRectF area = side->mapRectToScene(QRectF(0, 0, side->width(), side->height()));
        int texts = 0;
        for (QQuickItem* item : itemsUnder(empty)) {
            if (!item->inherits("QQuickText"))
                continue;
            ++texts;
            const qreal left = item->mapToScene(QPointF(0, 0)).x();
            const qreal painted = item->property("paintedWidth").toReal();
            // Centred text is drawn from the middle of its box outwards.
            const qreal from = left + (item->width() - painted) / 2;
            QVERIFY2(from >= area.left() && from + painted <= area.right(),
                     qPrintable(QStringLiteral("\"%1\" spans %2..%3, the bar %4..%5")
                                    .arg(item->property("text").toString())
                                    .arg(from)
                                    .arg(from + painted)
                                    .arg(area.left())
                                    .arg(area.right())));
        }
        QCOMPARE(texts, 2);
    }

    // A 500-entry queue: the first row dragged to the list's bottom edge and
    // held there scrolls the list to its end; dropped there it becomes the
    // last entry. On the way the rows make room for it: the dragged row's
    // chip stands in the gap, over no other row.
    void dragToTheBottomEdgeScrolls() {
        makeLibrary(495);
        showMain();
        QQuickItem* l = list();
        QCOMPARE(l->property("count").toInt(), 500);
        const QPoint from = rowPoint(0, 13);
        QTest::mousePress(_window, Qt::LeftButton, {}, from);
        // Down to the middle of the list: rows open a gap there.
        const QPointF bottom = l->mapToScene(QPointF(13, l->height() - 2));
        QPoint at = from;
        for (; at.y() < int(l->mapToScene(QPointF(0, l->height() / 2)).y()); at.ry() += 8)
            QTest::mouseMove(_window, at);
        QQuickItem* chip = named("dragChip");
        QTRY_VERIFY(chip->isVisible());
        // The chip settles on a row's slot and the rows move aside for it;
        // both animate, so the overlap is judged once they have come to rest.
        QTRY_COMPARE(chip->property("y").toReal(), std::round(chip->property("y").toReal() / 21) * 21);
        QString overlap;
        const auto rowsClearOfChip = [&] {
            const QRectF chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
            for (int row = 1; row < 40; ++row) {
                QQuickItem* item = call(l, row);
                if (!item || !item->isVisible())
                    continue;
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (r.intersected(chipRect).height() >= 1) {
                    overlap = QStringLiteral("row %1 at %2, the chip at %3").arg(row).arg(r.top()).arg(chipRect.top());
                    return false;
                }
            }
            return true;
        };
        QTRY_VERIFY2(rowsClearOfChip(), qPrintable(overlap));
        // Held at the bottom edge: the list scrolls on its own to its end.
        const qreal startY = l->property("contentY").toReal();
        at = bottom.toPoint();
        QTest::mouseMove(_window, at);
        QTRY_VERIFY(l->property("contentY").toReal() > startY + 100);
        const auto atEnd = [&] {
            return l->property("contentY").toReal() + l->height() >=
                   l->property("originY").toReal() + l->property("contentHeight").toReal() - 0.5;
        };
        QTRY_VERIFY_WITH_TIMEOUT(atEnd(), 30000);
        QTest::mouseRelease(_window, Qt::LeftButton, {}, at);
        const QStringList order = queueOrder();
        QCOMPARE(order.size(), 500);
        QCOMPARE(order.last(), a);
        QCOMPARE(order.first(), b);
        QVERIFY(!chip->isVisible());
    }

    // The wheel scrolls the list while a row is dragged, and the drop lands
    // where the pointer is after the scroll.
    void wheelDuringADrag() {
        makeLibrary(95);
        showMain();
        QQuickItem* l = list();
        const QPoint from = rowPoint(0, 13);
        QTest::mousePress(_window, Qt::LeftButton, {}, from);
        // Into the middle, clear of the edges: nothing scrolls yet.
        const QPoint middle = l->mapToScene(QPointF(13, 5 * 21 + 10)).toPoint();
        for (QPoint at = from; at.y() <= middle.y(); at.ry() += 7)
            QTest::mouseMove(_window, at);
        QTest::mouseMove(_window, middle);
        QCOMPARE(l->property("contentY").toReal(), l->property("originY").toReal());
        // Four notches down, the button still held.
        QWheelEvent wheel(QPointF(middle), QPointF(_window->mapToGlobal(middle)), QPoint(), QPoint(0, -120 * 4),
                          Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(_window, &wheel);
        const qreal scrolled = l->property("contentY").toReal() - l->property("originY").toReal();
        QCOMPARE(scrolled, 4 * 3 * 21.0);
        QTest::mouseRelease(_window, Qt::LeftButton, {}, middle);
        // The gap under the pointer: 5 rows down and 12 more scrolled by.
        QCOMPARE(queueOrder().indexOf(a), 5 + 12 - 1);
    }

    // A below D: the drop gap under D is 4, the entry lands at 3.
    void reorderByTheHandle() {
        makeLibrary();
        showMain();
        const QPoint from = rowPoint(0, 13);
        QSignalSpy firstMove(_library, &LibraryService::queueChanged);
        QTest::mousePress(_window, Qt::LeftButton, {}, from);
        QPoint to = from;
        for (int dy = 0; dy <= 4 * 21 - 10; dy += 8) {
            to = from + QPoint(0, dy);
            QTest::mouseMove(_window, to);
        }
        to = from + QPoint(0, 4 * 21 - 10 + 1);
        QTest::mouseMove(_window, to);
        QTest::mouseRelease(_window, Qt::LeftButton, {}, to);
        QStringList order;
        for (const Track& t : _library->queue())
            order << t.path;
        QCOMPARE(order, (QStringList{b, c, d, a, e}));
        QTRY_COMPARE(model()->visiblePaths(), order);
        // The move's own notification may still be on its way on a slow
        // (sanitizer) build; it must not count against the second drop.
        QTRY_VERIFY(firstMove.count() >= 1);
        QTest::qWait(100);

        // Dropped back on its own place: nothing is asked of the library.
        int changes = 0;
        const auto watch = connect(_library, &LibraryService::queueChanged, this, [&] { ++changes; });
        const QPoint own = rowPoint(3, 13);
        QTest::mousePress(_window, Qt::LeftButton, {}, own);
        QTest::mouseMove(_window, own + QPoint(0, 4));
        QTest::mouseMove(_window, own + QPoint(0, 6));
        QTest::mouseRelease(_window, Qt::LeftButton, {}, own + QPoint(0, 6));
        QTest::qWait(20);
        disconnect(watch);
        QCOMPARE(changes, 0);
    }

    // The row menu in the window: a right click opens it at the row with the
    // entries of a library audio track, and a choice acts on the path the
    // menu was opened for, even when the list moved under the open menu.
    void rowMenu_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("shiftList");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("favorites");
        QTest::newRow("remove") << 1 << "remove_queue" << false << QStringList{a, c, d, e} << QStringList{};
        QTest::newRow("remove after the list moved") << 1 << "remove_queue" << true << QStringList{c, d, e}
                                                     << QStringList{};
        QTest::newRow("favourite") << 2 << "favorite" << false << QStringList{a, b, c, d, e} << QStringList{c};
    }
    void rowMenu() {
        QFETCH(int, row);
        QFETCH(QString, choice);
        QFETCH(bool, shiftList);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, favorites);
        makeLibrary();
        showMain();
        QTRY_VERIFY(!rowPoint(row).isNull());
        const QPoint at = rowPoint(row);
        QTest::mouseClick(_window, Qt::RightButton, {}, at);
        QQuickItem* panel = nullptr;
        QTRY_VERIFY((panel = _window->contentItem()->findChild<QQuickItem*>("menuPanel")));
        QTRY_VERIFY(panel->isVisible());
        // It opens where the pointer is, not at a fixed place.
        const QPointF corner = panel->mapToScene(QPointF(0, 0));
        QVERIFY2(qAbs(corner.y() - at.y()) < 40, qPrintable(QString("%1 / %2").arg(corner.y()).arg(at.y())));

        // The menu's rows are a repeater's: found in the item tree.
        QList<QQuickItem*> entries;
        for (QQuickItem* item : itemsUnder(panel))
            if (item->objectName().startsWith("entry:"))
                entries << item;
        std::sort(entries.begin(), entries.end(), [](QQuickItem* x, QQuickItem* y) { return x->y() < y->y(); });
        QStringList labels;
        for (QQuickItem* item : entries)
            labels << item->findChild<QQuickItem*>("label")->property("text").toString();
        QCOMPARE(labels, (QStringList{"Play", "Add to Favorites", "Add to Playlist", "Add to New Playlist",
                                      "Show in Library", "Show in Explorer", "Copy File Path", "Copy Title",
                                      "Remove from Queue"}));

        if (shiftList) {
            // The first row goes while the menu is open: the delegate the
            // menu came from now shows the next track.
            fireAndForget(_library->removeFromQueue(a), "remove from queue");
            QTRY_COMPARE(model()->visiblePaths(), (QStringList{b, c, d, e}));
        }
        QQuickItem* pick = nullptr;
        for (QQuickItem* item : std::as_const(entries))
            if (item->objectName() == "entry:" + choice)
                pick = item;
        QVERIFY(pick);
        QTest::mouseClick(_window, Qt::LeftButton, {},
                          pick->mapToScene(QPointF(pick->width() / 2, pick->height() / 2)).toPoint());
        QTRY_VERIFY(!_window->contentItem()->findChild<QQuickItem*>("menuPanel") ||
                    !_window->contentItem()->findChild<QQuickItem*>("menuPanel")->isVisible());
        QTRY_COMPARE(model()->visiblePaths(), queue);
        QStringList order;
        for (const Track& t : _library->queue())
            order << t.path;
        QCOMPARE(order, queue);
        const auto liked = [&] {
            QStringList out;
            for (const QString& p : {a, b, c, d, e})
                if (_library->libraryTrack(p) && _library->libraryTrack(p)->isFavorite)
                    out << p;
            return out;
        };
        QTRY_COMPARE(liked(), favorites);
    }

    // Control+F with the library and the queue panel shown: the library's
    // field takes the focus and keeps it past the side bar's later focus
    // request, as the search opens and as it closes. Without the library,
    // the side bar's own field gets it.
    void ctrlFFocusesOneField() {
        makeLibrary();
        AppState* app = ServiceRegistry::get<AppState>();
        if (!app->libraryVisible())
            app->toggleLibrary();
        showMain();
        QQuickItem* libraryField = nullptr;
        QTRY_VERIFY((libraryField = _top->findChild<QQuickItem*>("searchInput")));
        QQuickItem* queueField = named("queueSearch");
        QObject* later = bar()->findChild<QObject*>("searchFocusLater");
        QVERIFY(later);
        const auto focused = [](QQuickItem* field) { return field->property("inputFocused").toBool(); };
        list()->forceActiveFocus();

        QTest::keyClick(_window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(app->searchOpen());
        QVERIFY(focused(libraryField));
        QVERIFY(later->property("running").toBool());
        QTRY_VERIFY(!later->property("running").toBool());
        QCoreApplication::processEvents();
        QVERIFY(focused(libraryField));
        QVERIFY(!focused(queueField));

        QTest::keyClick(_window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!app->searchOpen());
        QVERIFY(focused(libraryField));
        QVERIFY(!focused(queueField));

        app->toggleLibrary();
        QTRY_VERIFY(!libraryField->isVisible());
        list()->forceActiveFocus();
        QTest::keyClick(_window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(app->searchOpen());
        QTRY_VERIFY(focused(queueField));
        app->closeSearch();
        app->toggleLibrary();
    }

    // The first build brings the playing entry into view: index 900 of 1,000
    // is far beyond the rows built at first.
    void scrollsToTheCurrentTrackOnce() {
        makeLibrary(995);
        const QString current = QStringLiteral("/x/895.mp3");
        show(QString(R"(
import QtQuick
import Sonavell
Item {
    width: 400; height: 500
    SideBarContent { objectName: "queueSideBar"; anchors.fill: parent; currentPath: "%1" }
}
)").arg(current).toUtf8());
        QTRY_VERIFY(bar());
        QCOMPARE(model()->queueIndexOf(current), 900);
        QQuickItem* l = list();
        QTRY_VERIFY(l->property("contentY").toReal() > 800 * 21);
        const qreal y = l->property("contentY").toReal() - l->property("originY").toReal();
        QVERIFY2(y <= 900 * 21 && y + l->height() >= 901 * 21, qPrintable(QString::number(y)));
    }
};

QTEST_MAIN(TestQueueSideBarView)
#include "test_queue_side_bar_view.moc"
