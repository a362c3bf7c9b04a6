/*
 * Runs the real desktop shell QML in a test window and checks that while a menu, the settings
 * card, a modal dialog or the import progress overlay is open, pointer, Escape and drop input
 * reach only the layer on top. initTestCase seeds a database, registers the library service and a
 * drop context, builds the shell with a fake backend, and waits for the seeded rows to appear.
 * Each case then acts through QTest mouse, key or drag events and reads the result back through
 * object names and QML properties. init parks the pointer and cleanup closes covers and menus so
 * every case starts alike, and cleanupTestCase tears everything down in reverse order.
 */
#include "fake_shell_backend.h"
#include "library/import_progress.h"
#include "library/library_service.h"
#include "modules/main/drop_actions.h"
#include "seeded_library.h"
#include "shell/desktop_shell_controller.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
// Depth-first pre-order over childItems, the visual tree: each child comes before its own
// descendants, so a search by name returns the first match in that order.
QList<QQuickItem*> itemsUnder(QQuickItem* root) {
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems())
        out << child << itemsUnder(child);
    return out;
}

// Asks the list for a delegate through its QML itemAtIndex method; item stays null when the row
// has no delegate yet or the call fails.
QQuickItem* listRow(QQuickItem* list, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// The item's middle in scene coordinates, rounded to whole pixels as QTest mouse calls on the
// window need; a 100x30 item at scene (10, 50) gives (60, 65).
QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Makes the parent directories, then creates an empty file; f closes it when it leaves scope.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}
} // namespace

// What the pointer, Escape and desktop drops reach while a menu, the
// settings card, a modal dialog or a progress overlay is open over the real
// window: only the thing on top. The shell runs on a seeded library (tracks
// in the queue and one playlist); its fallback for drops outside every zone
// is a fake that records the call.
class TestOverlayInput : public QObject {
    Q_OBJECT

    SeededLibrary _seeded;
    // The registry owns it once the seeding is done.
    LibraryService* _library = nullptr;
    // Shared with the shell controller through setBackend; the test keeps its own reference so it
    // can read the recorded calls.
    std::shared_ptr<FakeShellBackend> _backend;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    // Owned here rather than by the window: setParentItem only places it in the window, and
    // cleanupTestCase destroys it before the window and the engine.
    std::unique_ptr<QQuickItem> _root;
    // QPointer, so it reads null if the controller dies with the QML tree.
    QPointer<DesktopShellController> _shell;
    // The item DialogHost returned for the modal dialog; QPointer lets hideCovers see when it is
    // already gone.
    QPointer<QQuickItem> _dialog;
    // Numbers the drop cases' directories (drop1, drop2, …), so a file an earlier row imported
    // cannot make a later row pass.
    int _fixture = 0;

    AppState* state() { return ServiceRegistry::get<AppState>(); }
    LibraryService* library() { return _library; }
    // By the visual tree: rows a repeater makes have no object parent.
    QQuickItem* named(const QString& name) const {
        // Only items under the shell root are searched and visibility is ignored; shownNamed
        // covers the whole window.
        for (QQuickItem* item : itemsUnder(_root.get()))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

    QQuickItem* queueBar() const { return named("queueSideBar"); }
    QQuickItem* queueRow(int row) const {
        QQuickItem* bar = queueBar();
        // The bar exposes its list through a "list" property; with no bar the row is null.
        return bar ? listRow(bar->property("list").value<QQuickItem*>(), row) : nullptr;
    }
    // The bar's selectedPath holds a track path such as /m/a.mp3.
    QString queueSelection() const { return queueBar()->property("selectedPath").toString(); }
    QQuickItem* popover() const { return named("moreButton"); }

    // Every item of the window, its overlay layer included.
    QList<QQuickItem*> allItems() const { return itemsUnder(_window->contentItem()); }
    // A closed card can stay in the tree hidden, so only visible items count as shown.
    QQuickItem* shownNamed(const QString& name) const {
        for (QQuickItem* item : allItems())
            if (item->objectName() == name && item->isVisible())
                return item;
        return nullptr;
    }
    bool tooltipShown() const { return shownNamed("tooltipPresenter") != nullptr; }

    // The menus a case opens, by name; each returns whether it is open.
    void openMenu(const QString& menu) {
        // Row 1 is right-clicked while the cases select row 0, so a menu that moved the selection
        // would show up.
        if (menu == "queue row") {
            QTest::mouseClick(_window.get(), Qt::RightButton, {}, centreOf(queueRow(1)));
        } else if (menu == "playlist row") {
            QQuickItem* row = named("playlistRow_0");
            // A failing QVERIFY here returns from this helper only, but the case is already marked
            // failed.
            QVERIFY(row);
            QTest::mouseClick(_window.get(), Qt::RightButton, {}, centreOf(row));
        } else {
            // Every other name, More options and its submenu, starts with a click on the popover
            // button.
            QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(popover()));
            if (menu == "More options submenu") {
                // openLayer is only set once the popover is open, so its top panel cannot be read
                // earlier.
                QTRY_VERIFY(popover()->property("openLayer").value<QQuickItem*>());
                QQuickItem* top = popover()->property("openLayer").value<QQuickItem*>()->findChild<QQuickItem*>(
                    "topPanel");
                QVERIFY(top);
                // The panel must be laid out before rowAt can find a row to click.
                QTRY_VERIFY(top->height() > 0);
                QVariant row;
                // Row 3 of the top panel is the one whose click opens the submenu that submenuOpen
                // checks.
                QMetaObject::invokeMethod(top, "rowAt", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, 3));
                auto* visualizer = row.value<QQuickItem*>();
                QVERIFY(visualizer);
                QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(visualizer));
                QTRY_VERIFY(submenuOpen());
            }
        }
        // For the submenu case this checks the popover's opened property, which stays true beneath
        // the submenu.
        QTRY_VERIFY(menuOpen(menu));
    }
    // The submenu counts as open when the top panel's sub property holds an item; a missing layer
    // or panel means closed.
    bool submenuOpen() const {
        auto* layer = popover()->property("openLayer").value<QQuickItem*>();
        QQuickItem* top = layer ? layer->findChild<QQuickItem*>("topPanel") : nullptr;
        return top && top->property("sub").value<QQuickItem*>();
    }
    // Each menu kind reports openness differently: a visible menuPanel anywhere in the window, the
    // playlist panel's popup visible flag, or the popover's opened property.
    bool menuOpen(const QString& menu) const {
        if (menu == "queue row")
            return shownNamed("menuPanel") != nullptr;
        if (menu == "playlist row") {
            QQuickItem* panel = named("playlistPanel");
            auto* popup = panel ? panel->property("menu").value<QObject*>() : nullptr;
            return popup && popup->property("visible").toBool();
        }
        return popover()->property("opened").toBool();
    }

    // Covers by name: shown by show, gone after hide.
    void showCover(const QString& cover) {
        // An empty or unknown name shows nothing but still waits below; this is how the "nothing"
        // rows run.
        if (cover == "settings card") {
            state()->openSettings();
            QTRY_VERIFY(shownNamed("settingsCard"));
        } else if (cover == "modal dialog") {
            QQmlComponent component(_engine.get());
            // A bare 200x100 item is enough: the cases test what a modal dialog blocks, not its
            // contents.
            component.setData("import QtQuick\nItem { width: 200; height: 100 }", QUrl("inline:dialog.qml"));
            _dialog = ServiceRegistry::get<DialogHost>()->open(&component, {});
            QVERIFY(_dialog);
        } else if (cover == "progress overlay") {
            ImportProgress p;
            // A run of 1 of 5 files, enough for the overlay to show its progress card.
            p.done = 1;
            p.total = 5;
            named("ImportProgressOverlay")->setProperty("progress", QVariant::fromValue(p));
            QTRY_VERIFY(shownNamed("progressCard"));
        }
        QTest::qWait(200); // the card fades in
    }
    // Runs after every case whatever is open: settings are closed unconditionally, the dialog only
    // while its pointer lives, and the progress is cleared with an invalid QVariant.
    void hideCovers() {
        state()->closeSettings();
        if (_dialog)
            ServiceRegistry::get<DialogHost>()->close(_dialog);
        if (QQuickItem* overlay = named("ImportProgressOverlay"))
            overlay->setProperty("progress", QVariant());
        QTRY_VERIFY(!shownNamed("settingsCard") && !shownNamed("progressCard"));
        QTest::qWait(200);
    }

    // The fake records each call as text; only dropToQueue: entries are kept, with the prefix cut,
    // so "dropToQueue:/x/one.flac" yields "/x/one.flac".
    QStringList shellDrops() const {
        QStringList out;
        for (const QString& c : _backend->calls)
            if (c.startsWith("dropToQueue:"))
                out << c.mid(qstrlen("dropToQueue:"));
        return out;
    }
    // A bool adds as 0 or 1, so this counts the visible drop overlays under the root.
    int dropOverlaysShown() const {
        int n = 0;
        for (QQuickItem* item : itemsUnder(_root.get()))
            n += item->objectName() == QLatin1String("dropOverlay") && item->isVisible();
        return n;
    }

private slots:
    void initTestCase() {
        // Clears stored settings so values from an earlier run cannot change the shell's layout.
        SettingsStore().clear();
        // Three tracks queued at positions 0 to 2 and one playlist; the cases click queue rows 0
        // to 2 and playlist row 0.
        QVERIFY(_seeded.open("overlay-input.sqlite",
                             "INSERT INTO tracks (path, title) VALUES ('/m/a.mp3', 'Alpha'), ('/m/b.mp3', 'Bravo'),"
                             "('/m/c.mp3', 'Charlie');"
                             "INSERT INTO queue_entries (track_path, position) VALUES ('/m/a.mp3', 0),"
                             "('/m/b.mp3', 1), ('/m/c.mp3', 2);"
                             "INSERT INTO playlists (name, sort_order) VALUES ('Road trip', 0);"));
        // After release _seeded no longer deletes the service; the registry does, and the raw
        // pointer stays for library().
        _library = _seeded.service.release();
        ServiceRegistry::set<LibraryService>(_library);

        DropHandling::Context context;
        context.library = library();
        // No current track and a play that does nothing, so a drop in these cases can only import
        // or fall through to the shell.
        context.currentPath = [] { return std::optional<QString>(); };
        context.play = [](QString) -> QCoro::Task<> { co_return; };
        ServiceRegistry::get<DropActions>()->setContext(context);

        _backend = std::make_shared<FakeShellBackend>();
        _window = std::make_unique<QQuickWindow>();
        _window->resize(1000, 700);
        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath("qrc:/");
        QQmlComponent component(_engine.get());
        component.setData("import Sonavell\nDesktopShell { width: 1000; height: 700 }", QUrl("inline:shell.qml"));
        // The engine may load the component asynchronously; beginCreate needs it ready or failed.
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        QObject* created = component.beginCreate(_engine->rootContext());
        QVERIFY2(created, qPrintable(component.errorString()));
        _root.reset(qobject_cast<QQuickItem*>(created));
        // Creation is split so the fake backend is set on the controller before completeCreate, so
        // code that runs on completion already sees it.
        _shell = _root->findChild<DesktopShellController*>();
        QVERIFY(_shell);
        _shell->setBackend(_backend);
        component.completeCreate();
        _root->setParentItem(_window->contentItem());
        _window->show();
        _window->requestActivate();
        // Input in later cases needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(_shell->ready(), 10000);
        // Waits for the delegates the cases click: queue row 2 implies the seeded queue is in, and
        // playlist row 0 the playlist.
        QTRY_VERIFY(queueRow(2));
        QTRY_VERIFY(named("playlistRow_0"));
        QVERIFY(popover());
    }
    void init() {
        // (995, 695) is near the bottom-right corner of the 1000x700 window, so hover from the
        // last case ends before this one begins.
        QTest::mouseMove(_window.get(), QPoint(995, 695));
        QTest::qWait(50);
    }
    void cleanup() {
        // Covers first, then Escape for any menu stack left over, then the search that
        // escapeClosesOnlyTheTopMenu opens; closeSearch runs only while it is open.
        hideCovers();
        // Whatever a failed case left open.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(_window.get(), Qt::Key_Escape);
        if (state()->searchOpen())
            state()->closeSearch();
    }
    void cleanupTestCase() {
        // The drop context is cleared first so nothing routes drops into the library while it is
        // being torn down.
        ServiceRegistry::get<DropActions>()->setContext(std::nullopt);
        // QML items go before the window and the engine they rely on.
        _root.reset();
        _window.reset();
        _engine.reset();
        // The library first, then its database.
        ServiceRegistry::reset();
        _seeded.close();
    }

    // Escape closes the top menu (a submenu before its popover) and nothing
    // else: the library search stays open and the queue keeps its selection.
    void escapeClosesOnlyTheTopMenu_data() {
        // Four menus, the last opened on top of the More options popover.
        QTest::addColumn<QString>("menu");
        QTest::newRow("queue row") << "queue row";
        QTest::newRow("playlist row") << "playlist row";
        QTest::newRow("More options") << "More options";
        QTest::newRow("More options submenu") << "More options submenu";
    }
    void escapeClosesOnlyTheTopMenu() {
        QFETCH(QString, menu);
        // Selecting row 0 and opening the search set up two states the Escape must leave alone.
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(queueRow(0)));
        QTRY_COMPARE(queueSelection(), QStringLiteral("/m/a.mp3"));
        state()->toggleSearch();
        QVERIFY(state()->searchOpen());
        openMenu(menu);

        if (menu == "More options submenu") {
            // In the submenu case the first Escape must close only the submenu, with the popover
            // still open.
            QTest::keyClick(_window.get(), Qt::Key_Escape);
            QTRY_VERIFY(!submenuOpen());
            QVERIFY2(menuOpen(menu), "the submenu closes first");
        }
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menuOpen(menu));
        // Gives a late effect of the Escape time to show before the search and selection are
        // checked.
        QTest::qWait(50);
        QVERIFY2(state()->searchOpen(), "the search beneath stays open");
        QCOMPARE(queueSelection(), QStringLiteral("/m/a.mp3"));
    }

    // A click outside an open menu over a row only closes the menu: neither
    // the queue nor the playlist panel changes its selection.
    void outsideClickOnlyCloses_data() {
        // Three menus times two click targets make six rows, named like "queue row menu, click on
        // a section row".
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("target");
        for (const char* menu : {"queue row", "playlist row", "More options"})
            for (const char* target : {"section row", "queue row"})
                QTest::newRow(qPrintable(QString("%1 menu, click on a %2").arg(menu, target)))
                    << QString(menu) << QString(target);
    }
    void outsideClickOnlyCloses() {
        QFETCH(QString, menu);
        QFETCH(QString, target);
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(queueRow(0)));
        QTRY_COMPARE(queueSelection(), QStringLiteral("/m/a.mp3"));
        // Read before the menu opens, so any change the outside click makes to the playlist
        // selection shows up.
        const QVariant playlistBefore = state()->property("selectedPlaylistId");
        openMenu(menu);

        // Either queue row 2 or the library section item sectionAllVideos.
        QQuickItem* under = target == "queue row" ? queueRow(2) : named("sectionAllVideos");
        QVERIFY(under);
        // Beside the open panel: row menus open from a row's middle to the
        // right, the popover's panel hangs from the title bar's right part.
        const qreal x = menu == "More options" ? under->width() - 20 : 60;
        const QPoint at = under->mapToScene(QPointF(x, under->height() / 2)).toPoint();
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!menuOpen(menu));
        QTest::qWait(50);
        QCOMPARE(queueSelection(), QStringLiteral("/m/a.mp3"));
        QCOMPARE(state()->property("selectedPlaylistId"), playlistBefore);
        // The next click is an ordinary one again.
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centreOf(queueRow(2)));
        QTRY_COMPARE(queueSelection(), QStringLiteral("/m/c.mp3"));
    }

    // Resting on a control that a cover hides shows no tooltip and no hover
    // look; without a cover it does both (the rig's own check).
    void coveredControlsTakeNoHover_data() {
        // The "nothing" row is the control case, where the tooltip and the hover must appear.
        QTest::addColumn<QString>("cover");
        QTest::newRow("nothing") << "";
        QTest::newRow("settings card") << "settings card";
        QTest::newRow("modal dialog") << "modal dialog";
        QTest::newRow("progress overlay") << "progress overlay";
    }
    void coveredControlsTakeNoHover() {
        QFETCH(QString, cover);
        showCover(cover);
        QQuickItem* button = named("hideQueueButton");
        QVERIFY(button);
        const QPoint at = centreOf(button);
        // Moving from 3 px to the left onto the centre gives a real pointer move over the button
        // rather than a pointer that starts there.
        QTest::mouseMove(_window.get(), at - QPoint(3, 0));
        QTest::mouseMove(_window.get(), at);
        // Longer than the tooltip's 400-ms wait.
        QTest::qWait(800);
        // Both are expected true only when no cover was shown.
        QCOMPARE(tooltipShown(), cover.isEmpty());
        QCOMPARE(button->property("hovered").toBool(), cover.isEmpty());
    }

    // A desktop drop on a cover over the library's zone, by the file channel
    // or as a drag the toolkit delivers: under a card or a dialog the library
    // takes nothing and the drop goes where one outside every zone goes; a
    // progress overlay lets it through to the zone beneath, which takes it.
    void dropsUnderCovers_data() {
        // route "library" means the file is imported; "shell" means it reaches the fake backend's
        // dropToQueue.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("route");
        for (const char* source : {"channel", "drag"}) {
            // Two sources times three covers give six rows here, and the two progress overlay rows
            // make eight in all.
            QTest::newRow(qPrintable(QString("%1: nothing").arg(source))) << QString(source) << "" << "library";
            QTest::newRow(qPrintable(QString("%1: settings card").arg(source)))
                << QString(source) << "settings card" << "shell";
            QTest::newRow(qPrintable(QString("%1: modal dialog").arg(source)))
                << QString(source) << "modal dialog" << "shell";
        }
        QTest::newRow("channel: progress overlay") << "channel" << "progress overlay" << "library";
        QTest::newRow("drag: progress overlay") << "drag" << "progress overlay" << "library";
    }
    void dropsUnderCovers() {
        QFETCH(QString, source);
        QFETCH(QString, cover);
        QFETCH(QString, route);
        QQuickItem* zone = named("dockedLibraryZone");
        QVERIFY(zone && zone->isVisible());
        // The point is taken before the cover opens, so it stays the library zone's centre beneath
        // whatever covers it.
        const QPointF point = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2));
        showCover(cover);
        if (cover == "settings card") {
            // The point lies on the card itself.
            QQuickItem* card = shownNamed("settingsCard");
            // Makes sure this row drops onto the card itself, not beside it.
            QVERIFY(card->contains(card->mapFromScene(point)));
        }

        const QString file = TestEnv::root() + QString("/drop%1/one.flac").arg(++_fixture);
        touch(file);
        // Snapshot the tracks and clear the recorded calls so only this drop is measured.
        const QStringList tracksBefore = pathsOf(library()->tracks());
        _backend->calls.clear();

        if (source == "channel") {
            // The file channel takes [x, y, path] as a JSON array and must give no reply.
            QCOMPARE(_shell->handleMethodCall("dropFiles", QJsonArray{point.x(), point.y(), file}), std::nullopt);
        } else {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            const QPoint at = point.toPoint();
            // The drag is built from enter, move and drop events sent straight to the window with
            // the file as a URL.
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(_window.get(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(_window.get(), &move);
            // After the move, one drop overlay is visible only when the library zone will take the
            // drop.
            QCOMPARE(dropOverlaysShown(), route == "library" ? 1 : 0);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(_window.get(), &drop);
        }

        if (route == "library")
            QTRY_VERIFY(pathsOf(library()->tracks()).contains(file));
        else if (route == "shell")
            QTRY_COMPARE(shellDrops(), QStringList{file});
        // Waits so a late second delivery would be caught: the shell gets exactly one drop on the
        // shell route and none otherwise, and only the library route may change the tracks.
        QTest::qWait(300);
        QCOMPARE(shellDrops().size(), route == "shell" ? 1 : 0);
        if (route != "library")
            QCOMPARE(pathsOf(library()->tracks()), tracksBefore);
    }
};

QTEST_MAIN(TestOverlayInput)
#include "test_overlay_input.moc"
